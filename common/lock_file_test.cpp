#include "common/lock_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pellmora {
namespace {

TEST(LockFileText, ReadsBackWhatItWroteAndNothingCutShort) {
  const LockHolder holder{"lab-pc-7.example.org", 4242, 1798700000};
  const std::string text = lockFileText(holder);
  EXPECT_EQ(lockHolderOf(text), holder);
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_EQ(lockHolderOf(text.substr(0, length)), std::nullopt) << length;
  }
  EXPECT_EQ(lockHolderOf("pellmora lock\nhost h\nprocess 12x\nstarted 1\n"),
            std::nullopt);
}

TEST(PlantedLockFile, OfAnotherHostNamesItsAgeAndTheWayOut) {
  const std::string message = lockedElsewhereMessage(
      "C1", "C1/.pellmora.lock", LockHolder{"lab-pc-7", 4242, 1798700000},
      12 * 60 + 5);
  EXPECT_EQ(message,
            "C1 is being stitched by process 4242 on host lab-pc-7 since "
            "2026-12-31 06:53:20 UTC (12 minutes ago; lock file "
            "C1/.pellmora.lock); when no run goes on there, give "
            "--force-unlock to take it over");
}

}  // namespace
}  // namespace pellmora
