#include "stitcher/buffer_pool.h"

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <unordered_map>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pellmora {
namespace {

// Buffers below this size are left to the ordinary allocator.
constexpr std::size_t kReusedFrom = std::size_t(1) << 20;
// At most this much released memory is kept for reuse; beyond it, the
// buffers released longest ago go first.
constexpr std::size_t kKeptAtMost = std::size_t(1536) << 20;
// A buffer not asked for again within this time belongs to work that has
// ended (a finished look-ahead search, say) and is freed.
constexpr std::chrono::milliseconds kIdleAtMost(500);

using Clock = std::chrono::steady_clock;

// OpenCV's plain allocator, except that large buffers go to and come from
// a store of released ones.
class ReusingAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data,
                         size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) {
        if (data && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= sizes[i];
    }
    if (data || total < kReusedFrom) {
      return plain()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = take(total);
    u->size = total;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag,
                cv::UMatUsageFlags) const override {
    return u != nullptr;
  }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    give(u->origdata);
    delete u;
  }

  size_t kept() const {
    std::lock_guard lock(mutex_);
    return keptBytes_;
  }

  void startKeeping() {
    std::lock_guard lock(mutex_);
    ++runs_;
  }

  void stopKeeping() {
    std::lock_guard lock(mutex_);
    if (--runs_ > 0) return;
    for (const Released& kept : released_) {
      capacity_.erase(kept.buffer);
      cv::fastFree(kept.buffer);
    }
    keptBytes_ = 0;
    bySize_.clear();
    released_.clear();
  }

 private:
  // A kept buffer, in the list of kept buffers by the time of release and
  // in the index of them by capacity.
  struct Released;
  using ReleasedList = std::list<Released>;
  struct Released {
    size_t capacity;
    uchar* buffer;
    Clock::time_point when;
    std::multimap<size_t, ReleasedList::iterator>::iterator inIndex;
  };

  static cv::MatAllocator* plain() { return cv::Mat::getStdAllocator(); }

  // A kept buffer of at least `bytes` and not much more, or a new one.
  uchar* take(size_t bytes) const {
    std::vector<uchar*> expired;
    uchar* buffer = nullptr;
    {
      std::lock_guard lock(mutex_);
      expired = dropExpired(Clock::now());
      // Of the buffers that fit, the one released last: buffers that work
      // which goes on does not ask for again then age and are freed.
      auto chosen = bySize_.end();
      for (auto fit = bySize_.lower_bound(bytes);
           fit != bySize_.end() && fit->first <= bytes + bytes / 8; ++fit) {
        if (chosen == bySize_.end() ||
            fit->second->when > chosen->second->when) {
          chosen = fit;
        }
      }
      if (chosen != bySize_.end()) {
        buffer = chosen->second->buffer;
        keptBytes_ -= chosen->first;
        released_.erase(chosen->second);
        bySize_.erase(chosen);
      }
    }
    freeAll(expired);
    if (buffer) return buffer;
    // A little room to spare, so that the buffer can serve again when the
    // same work comes back slightly larger (a composite a few rows taller).
    const size_t capacity = bytes + bytes / 16;
    buffer = static_cast<uchar*>(cv::fastMalloc(capacity));
    std::lock_guard lock(mutex_);
    capacity_[buffer] = capacity;
    return buffer;
  }

  void give(uchar* buffer) const {
    std::vector<uchar*> expired;
    {
      std::lock_guard lock(mutex_);
      const size_t capacity = capacity_.at(buffer);
      if (runs_ > 0 && capacity <= kKeptAtMost) {
        const Clock::time_point now = Clock::now();
        released_.push_back({capacity, buffer, now, {}});
        released_.back().inIndex =
            bySize_.emplace(capacity, std::prev(released_.end()));
        keptBytes_ += capacity;
        expired = dropExpired(now);
      } else {
        capacity_.erase(buffer);
        expired.push_back(buffer);
      }
    }
    freeAll(expired);
  }

  // Takes out of the store, to be freed outside the lock, the buffers idle
  // for too long and the oldest ones beyond the bound.
  std::vector<uchar*> dropExpired(Clock::time_point now) const {
    std::vector<uchar*> expired;
    while (!released_.empty() && (keptBytes_ > kKeptAtMost ||
                                  now - released_.front().when > kIdleAtMost)) {
      const Released& oldest = released_.front();
      keptBytes_ -= oldest.capacity;
      capacity_.erase(oldest.buffer);
      expired.push_back(oldest.buffer);
      bySize_.erase(oldest.inIndex);
      released_.pop_front();
    }
    return expired;
  }

  static void freeAll(const std::vector<uchar*>& buffers) {
    for (uchar* buffer : buffers) cv::fastFree(buffer);
  }

  mutable std::mutex mutex_;
  mutable ReleasedList released_;  // kept buffers, oldest first
  mutable std::multimap<size_t, ReleasedList::iterator> bySize_;
  mutable std::unordered_map<uchar*, size_t> capacity_;  // every big buffer
  mutable size_t keptBytes_ = 0;
  int runs_ = 0;
};

ReusingAllocator& reusingAllocator() {
  // Never destroyed: buffers it handed out may outlive any run.
  static ReusingAllocator* allocator = [] {
    auto* created = new ReusingAllocator;
    cv::Mat::setDefaultAllocator(created);
    return created;
  }();
  return *allocator;
}

// Installed while the program loads, before any thread can be making
// images; outside runs it frees every buffer at once, as the plain one does.
[[maybe_unused]] const ReusingAllocator& installedAtLoad = reusingAllocator();

// Also set while the program loads: the system allocator maps blocks from
// kReusedFrom on by themselves and returns them when released. Left alone,
// it raises that threshold as large blocks come and go, and then keeps
// released blocks of up to 32 MB in the threads' heaps, where they add to a
// run's peak (by about a tenth of a gigabyte for 24-megapixel images).
[[maybe_unused]] const bool largeBlocksMappedAtLoad = [] {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReusedFrom));
#endif
  return true;
}();

}  // namespace

BufferReuse::BufferReuse() { reusingAllocator().startKeeping(); }

BufferReuse::~BufferReuse() { reusingAllocator().stopKeeping(); }

std::size_t BufferReuse::keptBytes() { return reusingAllocator().kept(); }

}  // namespace pellmora
