// Programs that tests start: a ChildProcess for one the test deals with
// while it runs, runProcess for one whose end and output are all it needs.
// The child gets its own working directory and output descriptors without
// the test process changing its own, so tests may run them from any thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pellmora {

// A child's exit status as a shell gives it: the status it exited with, or
// 128 + the number of the signal that ended it.
inline int shellStatus(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus)
                               : 128 + WTERMSIG(waitStatus);
}

class ChildProcess {
 public:
  struct Setup {
    std::filesystem::path workingDirectory;  // empty: the test's own
    int standardOutput = -1;  // descriptor it writes to; -1: the test's own
    int standardError = -1;   // descriptor it writes to; -1: the test's own
  };

  // Starts arguments[0] (looked up on PATH when it holds no "/") with the
  // arguments after it. Throws std::runtime_error naming the program when it
  // cannot be started.
  explicit ChildProcess(std::vector<std::string> arguments)
      : ChildProcess(std::move(arguments), Setup{}) {}
  ChildProcess(std::vector<std::string> arguments, const Setup& setup) {
    if (arguments.empty()) throw std::runtime_error("no program to start");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.workingDirectory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions,
                                           setup.workingDirectory.c_str());
    }
    if (setup.standardOutput >= 0) {
      posix_spawn_file_actions_adddup2(&actions, setup.standardOutput, 1);
    }
    if (setup.standardError >= 0) {
      posix_spawn_file_actions_adddup2(&actions, setup.standardError, 2);
    }
    const int failed =
        ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + arguments[0] + ": " +
                               std::strerror(failed));
    }
  }

  // Kills a child that is still running, and waits for it.
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  void signal(int number) const { ::kill(pid_, number); }

  // Waits for the end and returns the exit status (see shellStatus).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return shellStatus(status);
  }

  // As wait, but when the child has not ended within `limit` kills it and
  // returns nothing. Waits on a pidfd, so without polling.
  std::optional<int> waitWithin(std::chrono::milliseconds limit) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd ended{handle, POLLIN, 0};
    const bool done = ::poll(&ended, 1, static_cast<int>(limit.count())) > 0;
    ::close(handle);
    if (!done) ::kill(pid_, SIGKILL);
    const int status = wait();
    if (!done) return std::nullopt;
    return status;
  }

 private:
  pid_t pid_ = -1;  // -1 once it has been waited for
};

struct ProcessResult {
  int status = -1;     // see shellStatus
  std::string output;  // standard output and standard error, as written
};

// Runs `arguments` (as ChildProcess does) in `workingDirectory` to its end.
inline ProcessResult runProcess(
    std::vector<std::string> arguments,
    const std::filesystem::path& workingDirectory = {}) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot make a pipe: ") +
                             std::strerror(errno));
  }
  std::optional<ChildProcess> child;
  try {
    child.emplace(std::move(arguments),
                  ChildProcess::Setup{workingDirectory, pipe[1], pipe[1]});
  } catch (...) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    throw;
  }
  ::close(pipe[1]);
  ProcessResult result;
  char buffer[4096];
  for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    result.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe[0]);
  result.status = child->wait();
  return result;
}

}  // namespace pellmora
