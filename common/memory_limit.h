// How much memory this process may use, in bytes: the least of its resource
// limits on data and address space, its control group's memory limit and
// the machine's physical memory.
#pragma once

#include <cstdint>

namespace pellmora {

std::uint64_t processMemoryLimit();

}  // namespace pellmora
