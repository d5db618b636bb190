#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform/run_program.h"

extern char** environ;

namespace pellmora::platform {
namespace {

// Owns the spawn settings: standard streams to /dev/null, every other
// descriptor closed, default signal dispositions and an empty signal mask.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    // A process group of its own, so that the program and whatever it starts
    // can be ended together (see endRunningPrograms).
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF |
                                               POSIX_SPAWN_SETSIGMASK |
                                               POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::mutex runningMutex;
std::set<pid_t>& runningGroups() {
  static std::set<pid_t> groups;
  return groups;
}

std::atomic<bool> endWithThisProcess{false};

// Starts the program as posix_spawnp with SpawnSettings does, and has the
// system kill it when the calling thread ends, which posix_spawn cannot ask
// for. Between fork and exec the child makes only calls that are safe in
// the copy of a process with threads. Returns the child, or the reason it
// could not be started.
pid_t spawnEndingWithThisThread(char* const argv[], int& error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the request was made.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      ::sigaction(signal, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Every other descriptor goes at the exec (the report's end with them);
    // on a kernel without close_range, closed one by one now.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int open = 3, last = ::getdtablesize(); open < last; ++open) {
        if (open != report[1]) ::close(open);
      }
    }
    ::execvp(argv[0], argv);
    const int failure = errno;
    ::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    error = forkError;
    return -1;
  }
  // The report's end closes at the exec; before it, a failure comes through.
  int failure = 0;
  ssize_t got;
  while ((got = ::read(report[0], &failure, sizeof failure)) == -1 &&
         errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
    error = failure;
    return -1;
  }
  error = 0;
  return child;
}

}  // namespace

void endProgramsWithThisProcess() { endWithThisProcess = true; }

void endRunningPrograms(int signal, std::chrono::milliseconds grace) {
  std::set<pid_t> groups;
  {
    std::lock_guard lock(runningMutex);
    groups = runningGroups();
  }
  for (const pid_t group : groups) ::kill(-group, signal);
  // A group is gone once its last process has ended and been reaped (the
  // thread that started the program reaps it at once).
  const auto anyLeft = [&] {
    for (const pid_t group : groups) {
      if (::kill(-group, 0) == 0 || errno != ESRCH) return true;
    }
    return false;
  };
  const auto waitUntil = [&](std::chrono::steady_clock::time_point deadline) {
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  waitUntil(std::chrono::steady_clock::now() + grace);
  if (!anyLeft()) return;
  for (const pid_t group : groups) ::kill(-group, SIGKILL);
  // A killed process is gone only once the kernel has ended it.
  waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

void runProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::runtime_error("no program to start");
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  int error = 0;
  if (endWithThisProcess) {
    child = spawnEndingWithThisThread(argv.data(), error);
  } else {
    const SpawnSettings settings;
    error = posix_spawnp(&child, argv[0], settings.actions(),
                         settings.attributes(), argv.data(), environ);
  }
  if (error != 0) {
    throw std::runtime_error("cannot start program " + arguments[0] + ": " +
                             std::generic_category().message(error));
  }
  {
    std::lock_guard lock(runningMutex);
    runningGroups().insert(child);
  }
  int status = 0;
  while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
  std::lock_guard lock(runningMutex);
  runningGroups().erase(child);
}

}  // namespace pellmora::platform
