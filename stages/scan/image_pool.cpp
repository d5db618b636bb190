/*
 * Creates the oneTBB arena, raising a worker count below one to one.
 */
#include "stages/scan/image_pool.h"

#include <algorithm>

namespace pellmora {

ImagePool::ImagePool(int workers)
    : arena_(std::make_shared<tbb::task_arena>(std::max(1, workers))) {
  arena_->initialize();
}

}  // namespace pellmora
