// How much memory this process may use, in bytes: the least of its resource
// limits on data and address space, its control group's memory limit and
// the machine's physical memory (on Windows: of the physical memory, the
// address space and the limits of the job object it runs in).
#pragma once

#include <cstdint>

namespace pellmora::platform {

std::uint64_t processMemoryLimit();

// The memory the machine can give now without swapping, in bytes: its free
// memory and what it can reclaim at once (Linux: MemAvailable); no limit
// where the system does not say.
std::uint64_t availableMemory();

}  // namespace pellmora::platform
