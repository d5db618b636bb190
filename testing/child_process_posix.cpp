/*
 * Starts, waits for and kills children through POSIX calls and Linux's pidfd. The constructor
 * turns the setup into file actions that are carried out in the child, so the test process keeps
 * its own directory and streams. handle_ holds the process number until wait has collected the
 * child and set it to -1, while id_ keeps the number for later questions.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "testing/child_process.h"

extern char** environ;

namespace pellmora {
namespace {

// A child's exit status as a shell gives it.
int shellStatus(int waitStatus) {
  // A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus)
                               : 128 + WTERMSIG(waitStatus);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments,
                           const Setup& setup) {
  if (arguments.empty()) throw std::runtime_error("no program to start");
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, so these must stay unchanged until the spawn has
  // returned.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!setup.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions,
                                         setup.workingDirectory.c_str());
  }
  if (setup.standardOutput >= 0) {
    posix_spawn_file_actions_adddup2(
        &actions, static_cast<int>(setup.standardOutput), 1);
  }
  if (setup.standardError >= 0) {
    posix_spawn_file_actions_adddup2(&actions,
                                     static_cast<int>(setup.standardError), 2);
  }
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, which is why strerror below takes `failed` and
  // not errno.
  const int failed =
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + arguments[0] + ": " +
                             std::strerror(failed));
  }
  id_ = pid;
  handle_ = pid;
}

ChildProcess::~ChildProcess() {
  // Already waited for: the number may belong to another process by now and must not be signalled.
  // Otherwise the waitpid after the kill keeps the child from staying behind as a zombie.
  if (handle_ < 0) return;
  ::kill(static_cast<pid_t>(handle_), SIGKILL);
  ::waitpid(static_cast<pid_t>(handle_), nullptr, 0);
}

int ChildProcess::wait() {
  int status = 0;
  ::waitpid(static_cast<pid_t>(handle_), &status, 0);
  handle_ = -1;
  return shellStatus(status);
}

// Waits on a pidfd, so without polling.
std::optional<int> ChildProcess::waitWithin(std::chrono::milliseconds limit) {
  const pid_t pid = static_cast<pid_t>(id_);
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{handle, POLLIN, 0};
  // A pidfd becomes readable when its process ends; poll returns 0 when the limit passes first.
  const bool done = ::poll(&ended, 1, static_cast<int>(limit.count())) > 0;
  ::close(handle);
  if (!done) ::kill(pid, SIGKILL);
  // Needed on both paths, as it collects the child and clears handle_. A child that ends between
  // poll and kill is not yet collected, so the signal still goes to its own number.
  const int status = wait();
  if (!done) return std::nullopt;
  return status;
}

}  // namespace pellmora
