/*
 * Starts a program with its standard streams on the null device and blocks until it has ended,
 * with one implementation for Windows and one for POSIX systems. On Windows the arguments become a
 * single command line, and a handle list limits what the child inherits. Elsewhere the child gets
 * the argument vector, and its process id stays in a mutex-guarded set from just after the start
 * until it has been reaped. endRunningPrograms works from a copy of that set, so another thread
 * can end the programs that runProgram is waiting for.
 */
#include "stages/stack/run_program.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#include "stages/stack/windows_command_line.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawnp gives the child this
// process's environment.
extern char** environ;
#endif

namespace pellmora {

#ifdef _WIN32
namespace {

// A handle closed when the object goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    // Both failure values are skipped: CreateFileW reports failure with INVALID_HANDLE_VALUE,
    // other calls with null.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Takes the error code as a parameter so that the caller can fetch it before another system call
// overwrites it.
[[noreturn]] void failToStart(const std::string& program, DWORD error) {
  throw std::runtime_error(
      "cannot start program " + program + ": " +
      std::system_category().message(static_cast<int>(error)));
}

}  // namespace

void runProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::runtime_error("no program to start");
  std::wstring commandLine = toUtf16(windowsCommandLine(arguments));
  // TRUE makes the handle inheritable, which CreateProcessW requires of every handle in the handle
  // list.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE)
    failToStart(arguments[0], GetLastError());

  // Only the null device is handed down, not every inheritable handle.
  SIZE_T listSize = 0;
  // This first call is expected to fail; it only reports how many bytes a list with one attribute
  // needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listMemory(listSize);
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    failToStart(arguments[0], GetLastError());
  }
  // The list keeps a pointer to this variable, not its value, so the variable has to live until
  // the list is deleted.
  HANDLE inherited = nul.get();
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                            &inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  // The size must be that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below;
  // the attribute list is part of the extension.
  startup.StartupInfo.cb = sizeof(startup);
  // Without this flag the three standard handles set below are ignored.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = nul.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = list;

  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line.
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     nullptr, &startup.StartupInfo, &process);
  // Read before the list is deleted, since that call may change the last error.
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) failToStart(arguments[0], error);
  // A successful start returns two handles, and both have to be closed by this process.
  const Handle thread(process.hThread);
  const Handle child(process.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
}
#else
namespace {

// Owns the spawn settings: standard streams to /dev/null, every other
// descriptor closed, default signal dispositions and an empty signal mask.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    // The actions run in the child in the order they were added: descriptor 1 has to be open
    // before it is copied to 2, and closing from 3 upwards spares the three streams.
    posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    // A signal that this process ignores would stay ignored in the started program, and a blocked
    // one would stay blocked; hence the full set here and the empty one below.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    // A process group of its own, so that the program and whatever it starts
    // can be ended together (see endRunningPrograms).
    posix_spawnattr_setpgroup(&attributes_, 0);
    // Each attribute set above takes effect only through its flag. Group 0 means that the child's
    // process id becomes its group id, which is why runningGroups can store the id from
    // posix_spawnp.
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

// Held for every read or change of runningGroups, but not while waiting for a program.
std::mutex runningMutex;
std::set<pid_t>& runningGroups() {
  static std::set<pid_t> groups;
  return groups;
}

}  // namespace

void endRunningPrograms(int signal, std::chrono::milliseconds grace) {
  std::set<pid_t> groups;
  {
    // The copy lets the lock go before the wait, so runProgram can go on adding and removing
    // entries meanwhile. Programs added after the copy are not signalled by this call.
    std::lock_guard lock(runningMutex);
    groups = runningGroups();
  }
  // A negative id addresses the whole process group.
  for (const pid_t group : groups) ::kill(-group, signal);
  // A group is gone once its last process has ended and been reaped (the
  // thread that started the program reaps it at once).
  const auto anyLeft = [&] {
    for (const pid_t group : groups) {
      // Signal 0 sends nothing and only asks whether the group exists. Any error other than ESRCH
      // counts as still there.
      if (::kill(-group, 0) == 0 || errno != ESRCH) return true;
    }
    return false;
  };
  // Looks again every 10 milliseconds. With a grace of 0 it does not sleep, and groups still
  // present go straight to SIGKILL.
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
    // The pointers borrow the strings of `arguments`, which outlive the call; the cast only
    // satisfies the signature, as posix_spawnp does not write to them.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const SpawnSettings settings;
  pid_t child = 0;
  // The error comes back as the return value, not through errno.
  const int error = posix_spawnp(&child, argv[0], settings.actions(),
                                 settings.attributes(), argv.data(), environ);
  if (error != 0) {
    throw std::runtime_error("cannot start program " + arguments[0] + ": " +
                             std::generic_category().message(error));
  }
  {
    std::lock_guard lock(runningMutex);
    runningGroups().insert(child);
  }
  int status = 0;
  // A signal handled by this thread can interrupt the wait, so it is repeated until the child has
  // been reaped. The status is fetched but not used.
  while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
  std::lock_guard lock(runningMutex);
  runningGroups().erase(child);
}
#endif

}  // namespace pellmora
