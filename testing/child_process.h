// Programs that tests start: a ChildProcess for one the test deals with
// while it runs, runProcess for one whose end and output are all it needs.
// The child gets its own working directory and output without the test
// process changing its own, so tests may start them from any thread. The
// same calls start a program on POSIX systems and on Windows (there through
// the command line that Windows programs split into their arguments).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/file.h"

namespace pellmora {

class ChildProcess {
 public:
  struct Setup {
    std::filesystem::path workingDirectory;  // empty: the test's own
    // Where the child writes its standard output and error: an open file,
    // pipe or terminal (a descriptor, on Windows a HANDLE); -1: the test's
    // own.
    platform::File::Native standardOutput = -1;
    platform::File::Native standardError = -1;
  };

  // Starts arguments[0] (looked up on PATH when it holds no separator) with
  // the arguments after it. Throws std::runtime_error naming the program
  // when it cannot be started.
  explicit ChildProcess(std::vector<std::string> arguments);
  ChildProcess(std::vector<std::string> arguments, const Setup& setup);

  // Kills a child that is still running, and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's process number.
  long id() const { return id_; }

  // Waits for the end and returns the exit status: the status it exited
  // with, or on POSIX systems 128 + the number of the signal that ended it.
  int wait();

  // As wait, but when the child has not ended within `limit` kills it and
  // returns nothing.
  std::optional<int> waitWithin(std::chrono::milliseconds limit);

 private:
  long id_ = -1;
  // The process handle on Windows, its number elsewhere; -1 once it has
  // been waited for.
  platform::File::Native handle_ = -1;
};

struct ProcessResult {
  int status = -1;     // as ChildProcess::wait gives it
  std::string output;  // standard output and standard error, as written
};

// Runs `arguments` (as ChildProcess does) in `workingDirectory` to its end.
ProcessResult runProcess(std::vector<std::string> arguments,
                         const std::filesystem::path& workingDirectory = {});

struct SeparateOutputs {
  int status = -1;     // as ChildProcess::wait gives it
  std::string output;  // standard output
  std::string error;   // standard error
};

// As runProcess, with standard output and standard error kept apart.
SeparateOutputs runProcessApart(
    std::vector<std::string> arguments,
    const std::filesystem::path& workingDirectory = {});

// The number of a process that has run and ended: this test program, run
// again with no test to run.
long endedProcessId();

}  // namespace pellmora
