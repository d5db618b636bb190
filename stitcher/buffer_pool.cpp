#include "stitcher/buffer_pool.h"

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
  auto memory = std::make_unique<ZeroedMemory>(bytes + bytes / 16);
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

// Installed while the program loads, before any thread can be making images;
// never destroyed, as images may be made until the program's very end.
[[maybe_unused]] const bool routedFromLoad = [] {
  cv::Mat::setDefaultAllocator(new ThreadRoutedAllocator);
  return true;
}();

}  // namespace

PooledOnThisThread::PooledOnThisThread() : wasPooled_(pooledOnThisThread) {
  pooledOnThisThread = true;
}

PooledOnThisThread::~PooledOnThisThread() { pooledOnThisThread = wasPooled_; }

}  // namespace pellmora
