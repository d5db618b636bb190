// Starting a program on Windows and waiting for it, with the argument
// recorder (testing/argument_recorder.cpp) standing in for the stacker.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/platform/run_program.h"
#include "stages/stack/recorded_command_line.h"
#include "stages/stack/test_files.h"

namespace fs = std::filesystem;

namespace pellmora::platform {
namespace {

TEST(RunProgramOnWindows, ArgumentsArriveExactlyAfterTheProgramEnded) {
  const RecordedCommandLine recorded;
  // The empty word and the one with a space survive only in quotes, and a backslash at the end
  // would escape a closing quote. A command interpreter would alter %PATH%, ^ and &. The last word
  // is UTF-8 outside ASCII, so it also tests the conversion to UTF-16.
  const std::vector<std::string> arguments = {"a b",
                                              "",
                                              "it's \"q\" \\",
                                              "%PATH%",
                                              "a^b&c",
                                              "\\\\server\\x\\",
                                              "\xC3\xA4\xE5\xB2\xA9"};
  std::vector<std::string> command = {PELLMORA_ARGUMENT_RECORDER};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The recorder writes only after a pause: the words are there only if
  // runProgram waited for it to end.
  runProgram(command);
  EXPECT_EQ(recorded.runtimeWords(), arguments);
  EXPECT_EQ(recorded.shellWords(), arguments);
}

TEST(RunProgramOnWindows, ExitStatusIsNotAFailure) {
  // runProgram waits on the process handle and never asks for the exit code, so the 3 goes
  // unnoticed.
  EXPECT_NO_THROW(
      runProgram({PELLMORA_ARGUMENT_RECORDER, "--exit-status", "3"}));
}

TEST(RunProgramOnWindows, ProgramThatCannotStartIsNamed) {
  const TemporaryFolder folder;
  const std::string notAProgram = folder / "not a program.exe";
  // This file exists but holds no program image, so CreateProcessW itself has to refuse it, unlike
  // the two names that lead to no file.
  writeFile(notAProgram, "text");
  for (const std::string& program :
       {std::string("pellmora-no-such-program"), notAProgram,
        folder / "missing/stacker.exe"}) {
    try {
      runProgram({program, "x"});
      ADD_FAILURE() << "expected a failure for " << program;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(program), std::string::npos)
          << error.what();
    }
  }
}

TEST(RunProgramOnWindows, ChildGetsNoOtherInheritableHandle) {
  const TemporaryFolder folder;
  const std::string held = folder / "held.txt";
  // TRUE makes the handle inheritable, and runProgram starts the child with inheritance on, so
  // only its handle list, which names just the null device, keeps this one out.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle =
      CreateFileA(held.c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const RecordedCommandLine recorded;
  // An inherited handle has the same value in the child, so the number alone tells it what to
  // probe.
  runProgram({PELLMORA_ARGUMENT_RECORDER, "--probe-handle",
              std::to_string(reinterpret_cast<std::uintptr_t>(handle))});
  CloseHandle(handle);
  EXPECT_EQ(readFile((recorded.folder() / "handle.txt").string()), "closed");
}

}  // namespace
}  // namespace pellmora::platform
