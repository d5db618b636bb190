// A pipe for the output tests, as descriptors of the C runtime: the read end
// first, then the write end. Throws std::runtime_error when none is made.
#pragma once

#include <array>

namespace pellmora::testing_support {

std::array<int, 2> makePipe();

}  // namespace pellmora::testing_support
