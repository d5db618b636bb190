/*
 * Checks that EnvironmentVariable sets, removes and restores a variable, for the test process as
 * well as for a program it starts. In the nested scopes the inner object has the outer one's value
 * to bring back, and the outer one its absence.
 */
#include "testing/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/child_process.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

constexpr const char* kName = "PELLMORA_ENVIRONMENT_TEST";

TEST(EnvironmentVariable, IsSetForItsLifetimeAndThenAsBefore) {
  // The last check expects the variable to be gone, which can hold only if it was not set
  // beforehand.
  ASSERT_EQ(environmentValue(kName), std::nullopt);
  {
    const EnvironmentVariable outer(kName, "outer value");
    EXPECT_EQ(environmentValue(kName), "outer value");
    // On Windows environmentValue reads the wide environment; getenv shows that the narrow one
    // follows.
    EXPECT_STREQ(std::getenv(kName), "outer value");
    {
      const EnvironmentVariable inner(kName, std::nullopt);
      EXPECT_EQ(environmentValue(kName), std::nullopt);
      EXPECT_EQ(std::getenv(kName), nullptr);
    }
    EXPECT_EQ(environmentValue(kName), "outer value");
  }
  EXPECT_EQ(environmentValue(kName), std::nullopt);
}

// The test stacking program records its arguments in the file that this
// variable names.
TEST(EnvironmentVariable, ReachesTheProgramsStartedMeanwhile) {
  const TemporaryFolder folder;
  const EnvironmentVariable recordTo("PELLMORA_STACKER_ARGV_FILE",
                                     folder / "arguments");
  ASSERT_EQ(runProcess({PELLMORA_TEST_STACKER, "one", "two"}).status, 0);
  // Each word is followed by a NUL: 3 + 1 + 3 + 1 = 8 bytes. Without the length the string would
  // end at the first NUL.
  EXPECT_EQ(contentOf(folder / "arguments"), std::string("one\0two\0", 8));
}

}  // namespace
}  // namespace pellmora
