/*
 * Checks the process queries against the test program itself, which surely runs, and against a
 * process number and a program name that nothing has. The cases share no state and can run in any
 * order. Only the argument case branches by platform, because Windows ignores the array passed to
 * it and reads its own command line.
 */
#include "common/platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform/system.h"

namespace pellmora::platform {
namespace {

TEST(Process, ThisProcessRuns) {
  EXPECT_GT(currentProcessId(), 0);
  EXPECT_TRUE(processRuns(currentProcessId()));
}

TEST(Process, AProcessNumberNoProcessHasDoesNotRun) {
  // Above the largest process number either system hands out.
  EXPECT_FALSE(processRuns(0x3ffffffc));
}

TEST(Process, AProcessHasOneStartTime) {
  const std::optional<std::int64_t> started =
      processStartTime(currentProcessId());
  // Stops here when empty: two empty results would compare equal on the next line and pass.
  ASSERT_TRUE(started);
  EXPECT_EQ(processStartTime(currentProcessId()), started);
  EXPECT_EQ(processStartTime(0x3ffffffc), std::nullopt);
}

TEST(Process, TheMachineHasANameAndACpu) {
  EXPECT_FALSE(hostName().empty());
  EXPECT_GE(usableCpuCount(), 1u);
}

TEST(Process, TheRunningProgramIsFoundByItsPath) {
  const std::filesystem::path program = executablePath();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
  // A path with a slash is tested directly on POSIX, without a look at PATH.
  EXPECT_TRUE(programFound(utf8Text(program)));
}

TEST(Process, AProgramThatIsNowhereIsNotFound) {
  EXPECT_FALSE(programFound("pellmora-no-such-program"));
  EXPECT_FALSE(programFound(
      utf8Text(executablePath().parent_path() / "pellmora-no-such-program")));
}

TEST(Process, ArgumentsComeWithoutTheProgramName) {
  char program[] = "program";
  char first[] = "C1";
  char* argv[] = {program, first, nullptr};
  const std::vector<std::string> arguments = commandLineArguments(2, argv);
  if (kWindows) {
    // Windows reads the command line this test program was started with.
    EXPECT_TRUE(arguments.empty() || arguments[0] != "program");
  } else {
    // With argc 2 the copied range runs from argv + 1 up to argv + 2, which leaves out the closing
    // null.
    EXPECT_EQ(arguments, std::vector<std::string>{"C1"});
  }
}

}  // namespace
}  // namespace pellmora::platform
