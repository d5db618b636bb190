// Starting programs the POSIX way: looked up on PATH, handed the argument
// vector itself, through sh; the Windows cases are
// run_program_windows_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/platform/run_program.h"
#include "stages/stack/recorded_arguments.h"
#include "stages/stack/test_files.h"

namespace fs = std::filesystem;

namespace pellmora::platform {
namespace {

TEST(RunProgram, ArgumentsArriveExactly) {
  const TemporaryFolder folder;
  const RecordedArguments recorded(folder);
  const std::vector<std::string> arguments = {
      "a b", "",           "it's \"q\" \\", "$HOME",
      "*",   "; rm -rf x", "line\nbreak",   "\xc3\xa4"};
  std::vector<std::string> command = {PELLMORA_TEST_STACKER};
  command.insert(command.end(), arguments.begin(), arguments.end());
  runProgram(command);
  EXPECT_EQ(recorded.arguments(), arguments);
}

TEST(RunProgram, ChildHasNullStreamsAndNoOtherDescriptor) {
  const TemporaryFolder folder;
  const int open = ::open((folder / "held.txt").c_str(), O_WRONLY | O_CREAT,
                          0600);  // no O_CLOEXEC
  ASSERT_GE(open, 3);
  const std::string report = folder / "report.txt";
  // "sh" has no slash, so it is found on PATH.
  runProgram({"sh", "-c",
              "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
              "[ -e /proc/$$/fd/$2 ] && s=\"$s leaked\"; echo \"$s\" > \"$1\"",
              "sh", report, std::to_string(open)});
  ::close(open);
  EXPECT_EQ(readFile(report), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(RunProgram, ExitStatusAndSignalsAreNotFailures) {
  const TemporaryFolder folder;
  EXPECT_NO_THROW(runProgram({PELLMORA_TEST_STACKER, "--exit-status", "3"}));
  EXPECT_NO_THROW(runProgram({"sh", "-c", "kill -9 $$"}));
}

TEST(RunProgram, WaitsUntilTheProgramHasEnded) {
  const TemporaryFolder folder;
  const std::string done = folder / "done";
  runProgram({"sh", "-c", "sleep 0.2; echo > \"$1\"", "sh", done});
  EXPECT_TRUE(fs::exists(done));
}

TEST(RunProgram, ProgramThatCannotStartIsNamed) {
  const TemporaryFolder folder;
  const std::string notExecutable = folder / "not executable";
  writeFile(notExecutable, "#!/bin/sh\n");
  for (const std::string& program :
       {std::string("pellmora-no-such-program"), notExecutable,
        folder / "missing/stacker", folder.path().string()}) {
    try {
      runProgram({program, "x"});
      ADD_FAILURE() << "expected a failure for " << program;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(program), std::string::npos)
          << error.what();
    }
  }
}

// The way that ends the program with this process (a fork, not
// posix_spawn) starts it alike: null streams, no other descriptor, its own
// process group, and a program that cannot start named. Run in a child
// process, since the choice holds for the whole process.
TEST(RunProgram, EndingWithThisProcessStartsItAlike) {
  const TemporaryFolder folder;
  const std::string report = folder / "report.txt";
  const int open = ::open((folder / "held.txt").c_str(), O_WRONLY | O_CREAT,
                          0600);  // no O_CLOEXEC
  ASSERT_GE(open, 3);
  const pid_t child = ::fork();
  if (child == 0) {
    endProgramsWithThisProcess();
    runProgram(
        {"sh", "-c",
         "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
         "[ -e /proc/$$/fd/$2 ] && s=\"$s leaked\"; "
         "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ] && s=\"$s own group\"; "
         "echo \"$s\" > \"$1\"",
         "sh", report, std::to_string(open)});
    try {
      runProgram({"pellmora-no-such-program"});
    } catch (const std::runtime_error& error) {
      ::_exit(std::string(error.what()).find("pellmora-no-such-program") ==
                      std::string::npos
                  ? 2
                  : 0);
    }
    ::_exit(1);
  }
  ::close(open);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(report), "/dev/null\n/dev/null\n/dev/null own group\n");
}

}  // namespace
}  // namespace pellmora::platform
