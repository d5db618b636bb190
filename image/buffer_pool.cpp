#include "image/buffer_pool.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <opencv2/core/parallel/parallel_backend.hpp>

namespace pellmora {

BufferPool::BufferPool(Now now) : now_(std::move(now)) {}

BufferPool::~BufferPool() { freeKept(); }

cv::Mat BufferPool::pooledMat() {
  cv::Mat image;
  image.allocator = this;
  return image;
}

void BufferPool::startKeeping() {
  std::lock_guard lock(mutex_);
  ++spans_;
}

void BufferPool::stopKeeping() {
  std::lock_guard lock(mutex_);
  if (--spans_ == 0) freeKept();
}

std::size_t BufferPool::keptBytes() const {
  std::lock_guard lock(mutex_);
  return keptBytes_;
}

cv::UMatData* BufferPool::allocate(int dims, const int* sizes, int type,
                                   void* data, size_t* step,
                                   cv::AccessFlag flags,
                                   cv::UMatUsageFlags usage) const {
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
  if (data || total < kPooledFrom) {
    return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step,
                                                flags, usage);
  }
  cv::UMatData* u = new cv::UMatData(this);
  u->data = u->origdata = take(total);
  u->size = total;
  return u;
}

bool BufferPool::allocate(cv::UMatData* u, cv::AccessFlag,
                          cv::UMatUsageFlags) const {
  return u != nullptr;
}

void BufferPool::deallocate(cv::UMatData* u) const {
  if (!u) return;
  CV_Assert(u->urefcount == 0 && u->refcount == 0);
  give(u->origdata);
  delete u;
}

uchar* BufferPool::take(std::size_t bytes) const {
  std::vector<Memory> expired;
  std::lock_guard lock(mutex_);
  expired = dropExpired(now_());
  // Of the buffers that fit, the one released last: buffers that work
  // which goes on does not ask for again then age and are freed.
  auto chosen = bySize_.end();
  for (auto fit = bySize_.lower_bound(bytes);
       fit != bySize_.end() && fit->first <= bytes + bytes / 8; ++fit) {
    if (chosen == bySize_.end() || fit->second->when > chosen->second->when) {
      chosen = fit;
    }
  }
  if (chosen != bySize_.end()) {
    uchar* buffer = chosen->second->buffer;
    keptBytes_ -= chosen->first;
    released_.erase(chosen->second);
    bySize_.erase(chosen);
    return buffer;
  }
  // A little room to spare, so that the buffer can serve again when the
  // same work comes back slightly larger (a composite a few rows taller).
  auto memory = std::make_unique<platform::ZeroedMemory>(bytes + bytes / 16);
  uchar* buffer = memory->data();
  buffers_.emplace(buffer, std::move(memory));
  return buffer;
}

void BufferPool::give(uchar* buffer) const {
  std::vector<Memory> expired;
  std::lock_guard lock(mutex_);
  const auto found = buffers_.find(buffer);
  const std::size_t capacity = found->second->size();
  if (spans_ > 0 && capacity <= kKeptAtMost) {
    const Clock::time_point now = now_();
    released_.push_back({capacity, buffer, now, {}});
    released_.back().inIndex =
        bySize_.emplace(capacity, std::prev(released_.end()));
    keptBytes_ += capacity;
    expired = dropExpired(now);
  } else {
    expired.push_back(std::move(found->second));
    buffers_.erase(found);
  }
}

std::vector<BufferPool::Memory> BufferPool::dropExpired(
    Clock::time_point now) const {
  std::vector<Memory> expired;
  while (!released_.empty() && (keptBytes_ > kKeptAtMost ||
                                now - released_.front().when > kIdleAtMost)) {
    const Released& oldest = released_.front();
    keptBytes_ -= oldest.capacity;
    const auto found = buffers_.find(oldest.buffer);
    expired.push_back(std::move(found->second));
    buffers_.erase(found);
    bySize_.erase(oldest.inIndex);
    released_.pop_front();
  }
  return expired;
}

void BufferPool::freeKept() const {
  for (const Released& kept : released_) buffers_.erase(kept.buffer);
  keptBytes_ = 0;
  bySize_.clear();
  released_.clear();
}

BufferPool& enginePool() {
  static BufferPool* const pool = new BufferPool;
  return *pool;
}

namespace {

thread_local bool pooledOnThisThread = false;

// OpenCV's default allocator: the engine's pool on a thread inside a
// PooledOnThisThread span, OpenCV's own everywhere else. Each buffer goes
// back to the allocator that made it, never through this one.
class ThreadRoutedAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data,
                         size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    cv::MatAllocator* const chosen =
        pooledOnThisThread ? &enginePool() : cv::Mat::getStdAllocator();
    return chosen->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag flags,
                cv::UMatUsageFlags usage) const override {
    return cv::Mat::getStdAllocator()->allocate(u, flags, usage);
  }
  void deallocate(cv::UMatData* u) const override {
    cv::Mat::getStdAllocator()->deallocate(u);
  }
};

// Restores a thread's allocator choice when a stripe of work ends.
class PooledAs {
 public:
  explicit PooledAs(bool pooled) : was_(pooledOnThisThread) {
    pooledOnThisThread = pooled;
  }
  ~PooledAs() { pooledOnThisThread = was_; }
  PooledAs(const PooledAs&) = delete;
  PooledAs& operator=(const PooledAs&) = delete;

 private:
  bool was_;
};

// OpenCV's parallel loops on oneTBB, as its own backend runs them, except
// that every stripe runs with the allocator choice of the thread that began
// the loop: the scale pyramid layers that the keypoint search makes on
// helper threads come from the pool like those it makes itself.
class AllocatorInheritingBackend : public cv::parallel::ParallelForAPI {
 public:
  void parallel_for(int tasks, FN_parallel_for_body_cb_t body,
                    void* data) override {
    const bool pooled = pooledOnThisThread;
    const auto stripes = [&](const tbb::blocked_range<int>& range) {
      const PooledAs allocator(pooled);
      body(range.begin(), range.end(), data);
    };
    const int threads = threads_.load();
    if (threads == 1) {
      body(0, tasks, data);
    } else if (threads > 1) {
      tbb::task_arena(threads).execute([&] {
        tbb::parallel_for(tbb::blocked_range<int>(0, tasks), stripes);
      });
    } else {
      tbb::parallel_for(tbb::blocked_range<int>(0, tasks), stripes);
    }
  }
  int getThreadNum() const override {
    return tbb::this_task_arena::current_thread_index();
  }
  int getNumThreads() const override {
    const int threads = threads_.load();
    return threads > 0 ? threads : tbb::this_task_arena::max_concurrency();
  }
  int setNumThreads(int threads) override {
    const int before = getNumThreads();
    threads_ = threads;
    return before;
  }
  const char* getName() const override { return "tbb"; }

 private:
  // As cv::setNumThreads gives it: 0 or less for every CPU this process may
  // use, 1 for no helper threads.
  std::atomic<int> threads_{0};
};

}  // namespace

PooledOnThisThread::PooledOnThisThread() : wasPooled_(pooledOnThisThread) {
  pooledOnThisThread = true;
}

PooledOnThisThread::~PooledOnThisThread() { pooledOnThisThread = wasPooled_; }

void installEngineAllocatorAndBackend() {
  static std::once_flag installed;
  // Never destroyed, as images may be made until the program's very end.
  std::call_once(installed, [] {
    cv::Mat::setDefaultAllocator(new ThreadRoutedAllocator);
    cv::parallel::setParallelForBackend(
        std::make_shared<AllocatorInheritingBackend>(), false);
  });
}

}  // namespace pellmora
