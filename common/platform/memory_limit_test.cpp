#include "common/platform/memory_limit.h"

#include <gtest/gtest.h>

#include <limits>

namespace pellmora::platform {
namespace {

// Linux and Windows both say how much memory is free: a figure, not the
// "no limit" of a system that does not say.
TEST(AvailableMemory, IsAFigureOfTheSystem) {
  const std::uint64_t available = availableMemory();
  EXPECT_GT(available, 0u);
  EXPECT_LT(available, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace pellmora::platform
