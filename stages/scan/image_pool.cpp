#include "stages/scan/image_pool.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace pellmora {

int logicalProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  // Only on machines with more processors than a cpu_set_t can describe.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

ImagePool::ImagePool(int workers)
    : arena_(std::make_shared<tbb::task_arena>(std::max(1, workers))) {
  arena_->initialize();
}

}  // namespace pellmora
