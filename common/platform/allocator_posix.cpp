/*
 * Sets glibc's mmap threshold through mallopt, which takes an int.
 */
#include <malloc.h>

#include "common/platform/allocator.h"

namespace pellmora::platform {

void returnLargeBlocksToTheSystem(std::size_t threshold) {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(threshold));
}

}  // namespace pellmora::platform
