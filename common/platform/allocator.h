// How the C library's allocator hands memory back.
#pragma once

#include <cstddef>

namespace pellmora::platform {

// Blocks of `threshold` bytes or more go straight back to the system when
// freed, instead of piling up in the allocator of each thread (glibc's
// mmap threshold; the Windows heap does so for large blocks by itself).
void returnLargeBlocksToTheSystem(std::size_t threshold);

}  // namespace pellmora::platform
