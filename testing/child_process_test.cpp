#include "testing/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "common/platform/process.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

using ::testing::HasSubstr;

// The test stacking program fails on a script that is not there, saying so
// on its standard error.
const std::vector<std::string> kFailingRun = {
    PELLMORA_TEST_STACKER, "--exit-status", "0", "missing.xml"};

TEST(ChildProcess, RunGivesTheExitStatusAndWhatWasWritten) {
  const ProcessResult together = runProcess(kFailingRun);
  EXPECT_EQ(together.status, 1);
  EXPECT_THAT(together.output, HasSubstr("pellmora-test-stacker: "));
  EXPECT_THAT(together.output, HasSubstr("missing.xml"));

  const SeparateOutputs apart = runProcessApart(kFailingRun);
  EXPECT_EQ(apart.status, 1);
  EXPECT_EQ(apart.output, "");
  EXPECT_EQ(apart.error, together.output);

  EXPECT_EQ(runProcess({PELLMORA_TEST_STACKER, "--exit-status", "3"}).status,
            3);
}

// The announcing stacking program writes its number into a file of its
// working directory and then waits to be ended.
TEST(ChildProcess, RunsInItsWorkingDirectoryAndIsKilledAfterTheWait) {
  const TemporaryFolder folder;
  ChildProcess child({PELLMORA_TEST_STACKER, "--announce", "announced"},
                     {folder.path()});
  const long id = child.id();
  EXPECT_EQ(child.waitWithin(std::chrono::seconds(5)), std::nullopt);
  long announced = 0;
  std::ifstream(folder / "announced") >> announced;
  EXPECT_EQ(announced, id);
  EXPECT_FALSE(platform::processRuns(id));
}

TEST(ChildProcess, AProgramThatIsNotThereCannotBeStarted) {
  const TemporaryFolder folder;
  try {
    runProcess({folder / "nothing-here"});
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr(folder / "nothing-here"));
  }
}

TEST(ChildProcess, EndedProcessIsNotRunning) {
  EXPECT_FALSE(platform::processRuns(endedProcessId()));
}

}  // namespace
}  // namespace pellmora
