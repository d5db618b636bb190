/*
 * Ignores the threshold, so that callers need no platform check.
 */
#include "common/platform/allocator.h"

namespace pellmora::platform {

void returnLargeBlocksToTheSystem(std::size_t) {}

}  // namespace pellmora::platform
