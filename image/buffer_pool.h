// Reuse of the engine's large image buffers during stitching runs.
//
// Fresh memory is slow to touch (every page faults on first use), and a run
// makes and drops buffers of the same few sizes for every image: the decoded
// images, their overlap strips shrunk and grey, the keypoint search's scale
// pyramid. A BufferPool serves the cv::Mat objects given it as their
// allocator (see pooledMat), and, for the engine's pool, what OpenCV makes
// on a thread within a PooledOnThisThread span; nothing else. While it keeps
// (between startKeeping and stopKeeping), buffers of at least kPooledFrom bytes
// that it served are kept when released, up to kKeptAtMost bytes, and handed
// out again for requests of about their size, the one released last first; a
// kept buffer that nothing asks for again within kIdleAtMost is freed. Its
// buffers are mapped from the system by themselves, so that a freed one goes
// straight back to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <unordered_map>
#include <vector>

#include "common/platform/zeroed_memory.h"

namespace pellmora {

// Buffers below this size are left to OpenCV's own allocator.
inline constexpr std::size_t kPooledFrom = std::size_t(1) << 20;
// At most this much released memory is kept; beyond it, the buffers
// released longest ago go first.
inline constexpr std::size_t kKeptAtMost = std::size_t(1536) << 20;
// A buffer not asked for again within this time belongs to work that has
// ended (a finished look-ahead search, say) and is freed.
inline constexpr std::chrono::milliseconds kIdleAtMost(500);

class BufferPool : public cv::MatAllocator {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // A pool that reads the time from `now`. It must outlive every cv::Mat
  // that it serves.
  explicit BufferPool(Now now = Clock::now);
  ~BufferPool() override;

  // An empty image whose buffer, whenever one is made for it (by create()
  // or as the output of an OpenCV function), comes from this pool. Copies
  // of it share that allocator.
  cv::Mat pooledMat();

  // Starts and ends a span in which released buffers are kept; spans may
  // overlap (two runs at once), and when the last one ends every kept
  // buffer is freed. Outside them, a released buffer is freed at once.
  void startKeeping();
  void stopKeeping();

  // The memory kept for reuse at this moment, in bytes.
  std::size_t keptBytes() const;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data,
                         size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override;
  bool allocate(cv::UMatData* u, cv::AccessFlag flags,
                cv::UMatUsageFlags usage) const override;
  void deallocate(cv::UMatData* u) const override;

 private:
  // A kept buffer, in the list of kept buffers by the time of release and
  // in the index of them by capacity.
  struct Released;
  using ReleasedList = std::list<Released>;
  using Memory = std::unique_ptr<platform::ZeroedMemory>;
  struct Released {
    std::size_t capacity;
    uchar* buffer;
    Clock::time_point when;
    std::multimap<std::size_t, ReleasedList::iterator>::iterator inIndex;
  };

  uchar* take(std::size_t bytes) const;
  void give(uchar* buffer) const;
  std::vector<Memory> dropExpired(Clock::time_point now) const;
  void freeKept() const;

  const Now now_;
  mutable std::mutex mutex_;
  mutable ReleasedList released_;  // kept buffers, oldest first
  mutable std::multimap<std::size_t, ReleasedList::iterator> bySize_;
  // Every buffer of the pool, handed out or kept.
  mutable std::unordered_map<uchar*, Memory> buffers_;
  mutable std::size_t keptBytes_ = 0;
  int spans_ = 0;
};

// The engine's pool, shared by all its runs. Never destroyed: buffers it
// served may outlive any run.
BufferPool& enginePool();

// An empty image served by the engine's pool.
inline cv::Mat pooledMat() { return enginePool().pooledMat(); }

// While one exists on a thread, the buffers that OpenCV makes on that thread
// inside its own functions, for images that carry no allocator (the scale
// pyramid of the keypoint search), come from the engine's pool as well, and
// so do those made by the stripes of OpenCV's parallel loops begun there,
// on whichever thread they run, once the program has called
// installEngineAllocatorAndBackend. Every other thread, and this one outside
// such a span, gets OpenCV's own allocator unchanged; without that call a
// span changes nothing.
class PooledOnThisThread {
 public:
  PooledOnThisThread();
  ~PooledOnThisThread();
  PooledOnThisThread(const PooledOnThisThread&) = delete;
  PooledOnThisThread& operator=(const PooledOnThisThread&) = delete;

 private:
  bool wasPooled_;
};

// Makes, for the whole process, OpenCV's default allocator one that asks
// whether the calling thread is inside a PooledOnThisThread span, and runs
// OpenCV's parallel loops on a oneTBB backend that hands each stripe the
// choice of the thread that began the loop. A program calls it from its main
// before any thread makes images; later calls change nothing. Libraries and
// tests that do not call it keep OpenCV's own allocator and backend.
void installEngineAllocatorAndBackend();

// While one exists, the engine's pool keeps released buffers for reuse.
class BufferReuse {
 public:
  BufferReuse() { enginePool().startKeeping(); }
  ~BufferReuse() { enginePool().stopKeeping(); }
  BufferReuse(const BufferReuse&) = delete;
  BufferReuse& operator=(const BufferReuse&) = delete;
};

}  // namespace pellmora
