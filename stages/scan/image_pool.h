// The image worker pool: a fixed set of workers, one per logical processor,
// made once and shared by every scan worker. Any number of threads may call
// map() at the same time; the items of each call are worked on in parallel by
// the shared workers, and each caller receives exactly its own results, in
// the order of its items. The workers are oneTBB's: they never keep the
// process alive, and ending the process abandons whatever is still queued.
#pragma once

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/platform/process.h"

namespace pellmora {

class ImagePool {
 public:
  // Makes a pool of `workers` workers (at least one), ready for the first map.
  explicit ImagePool(
      int workers = static_cast<int>(platform::usableCpuCount()));

  // Does not wait for requests in progress: a map still running finishes on
  // its own, and one still queued when the process ends is abandoned.
  ~ImagePool() = default;

  ImagePool(const ImagePool&) = delete;
  ImagePool& operator=(const ImagePool&) = delete;

  // How many items the pool works on at the same time; a thread waiting in
  // map() may fill one of these places itself.
  int workerCount() const { return arena_->max_concurrency(); }

  // Calls `function` on every item, in parallel on the pool's workers, and
  // returns the results in the order of `items` once all calls are done. If
  // a call throws, the rest of this request is cancelled and the exception is
  // rethrown here; other callers' requests are not affected.
  template <typename Function, typename Item>
  auto map(const Function& function, const std::vector<Item>& items)
      -> std::vector<std::invoke_result_t<const Function&, const Item&>> {
    std::vector<std::invoke_result_t<const Function&, const Item&>> results(
        items.size());
    // The local copy keeps the arena alive even if the pool is destroyed
    // while this request runs.
    const std::shared_ptr<tbb::task_arena> arena = arena_;
    arena->execute([&] {
      // One task per item: every item is a whole image, far heavier than
      // the task itself.
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, items.size(), 1),
          [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
              results[i] = function(items[i]);
            }
          },
          tbb::simple_partitioner());
    });
    return results;
  }

 private:
  std::shared_ptr<tbb::task_arena> arena_;
};

}  // namespace pellmora
