// How much memory this process may use, in bytes: the least of its resource
// limits on data and address space, its control group's memory limit and
// the machine's physical memory (on Windows: of the physical memory, the
// address space and the limits of the job object it runs in).
#pragma once

#include <cstdint>

namespace pellmora::platform {

std::uint64_t processMemoryLimit();

}  // namespace pellmora::platform
