#include "stitcher/buffer_pool.h"

#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <unordered_map>

namespace pellmora {
namespace {

// Buffers below this size are left to the ordinary allocator.
constexpr std::size_t kReusedFrom = std::size_t(1) << 20;
// At most this much released memory is kept for reuse.
constexpr std::size_t kKeptAtMost = std::size_t(768) << 20;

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

  void startKeeping() {
    std::lock_guard lock(mutex_);
    ++runs_;
  }

  void stopKeeping() {
    std::lock_guard lock(mutex_);
    if (--runs_ > 0) return;
    for (const auto& [capacity, buffer] : kept_) {
      capacity_.erase(buffer);
      cv::fastFree(buffer);
    }
    keptBytes_ = 0;
    kept_.clear();
  }

 private:
  static cv::MatAllocator* plain() { return cv::Mat::getStdAllocator(); }

  // A kept buffer of at least `bytes` and not much more, or a new one.
  uchar* take(size_t bytes) const {
    {
      std::lock_guard lock(mutex_);
      const auto found = kept_.lower_bound(bytes);
      if (found != kept_.end() && found->first <= bytes + bytes / 8) {
        uchar* buffer = found->second;
        keptBytes_ -= found->first;
        kept_.erase(found);
        return buffer;
      }
    }
    uchar* buffer = static_cast<uchar*>(cv::fastMalloc(bytes));
    std::lock_guard lock(mutex_);
    capacity_[buffer] = bytes;
    return buffer;
  }

  void give(uchar* buffer) const {
    std::unique_lock lock(mutex_);
    const size_t capacity = capacity_.at(buffer);
    if (runs_ > 0 && keptBytes_ + capacity <= kKeptAtMost) {
      kept_.emplace(capacity, buffer);
      keptBytes_ += capacity;
      return;
    }
    capacity_.erase(buffer);
    lock.unlock();
    cv::fastFree(buffer);
  }

  mutable std::mutex mutex_;
  mutable std::multimap<size_t, uchar*> kept_;           // by capacity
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

}  // namespace

BufferReuse::BufferReuse() { reusingAllocator().startKeeping(); }

BufferReuse::~BufferReuse() { reusingAllocator().stopKeeping(); }

}  // namespace pellmora
