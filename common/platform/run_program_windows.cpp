#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform/run_program.h"
#include "common/platform/utf16.h"
#include "common/platform/windows_command_line.h"

namespace pellmora::platform {
namespace {

// A handle closed when the object goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

[[noreturn]] void failToStart(const std::string& program, DWORD error) {
  throw std::runtime_error(
      "cannot start program " + program + ": " +
      std::system_category().message(static_cast<int>(error)));
}

// A running program: its process number (which names its console process
// group) and the job object that holds it and every process it starts.
struct Running {
  DWORD process;
  HANDLE job;
  bool operator<(const Running& other) const { return process < other.process; }
};

std::mutex runningMutex;
std::set<Running>& runningPrograms() {
  static std::set<Running> running;
  return running;
}

bool jobRuns(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  return QueryInformationJobObject(job, JobObjectBasicAccountingInformation,
                                   &accounting, sizeof accounting, nullptr) &&
         accounting.ActiveProcesses > 0;
}

std::atomic<bool> endWithThisProcess{false};

// A job for a program and whatever it starts; asked to, one whose processes
// are all ended when its last handle closes, so that nothing of it outlives
// this process.
HANDLE newJob() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr || !endWithThisProcess) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                          sizeof limits);
  return job;
}

}  // namespace

void endProgramsWithThisProcess() { endWithThisProcess = true; }

void endRunningPrograms(int, std::chrono::milliseconds grace) {
  std::set<Running> running;
  {
    std::lock_guard lock(runningMutex);
    running = runningPrograms();
  }
  // A program of this console, in a process group of its own, gets
  // Ctrl-Break (Ctrl-C cannot be sent to a group).
  for (const Running& program : running) {
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, program.process);
  }
  const auto anyLeft = [&] {
    for (const Running& program : running) {
      if (jobRuns(program.job)) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const Running& program : running) TerminateJobObject(program.job, 1);
}

void runProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::runtime_error("no program to start");
  std::wstring commandLine = toUtf16(windowsCommandLine(arguments));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE)
    failToStart(arguments[0], GetLastError());
  const Handle job(newJob());
  if (job.get() == nullptr) failToStart(arguments[0], GetLastError());

  // Only the null device is handed down, not every inheritable handle.
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listMemory(listSize);
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    failToStart(arguments[0], GetLastError());
  }
  HANDLE inherited = nul.get();
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                            &inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = nul.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = list;

  // Started suspended, so that it is in its job before it can start
  // anything; in a console process group of its own, so that it can be
  // asked to end with Ctrl-Break. A program started from a window gets no
  // console window of its own.
  DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                EXTENDED_STARTUPINFO_PRESENT;
  if (GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line.
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags,
                     nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) failToStart(arguments[0], error);
  const Handle thread(process.hThread);
  const Handle child(process.hProcess);
  if (!AssignProcessToJobObject(job.get(), child.get())) {
    const DWORD assignError = GetLastError();
    TerminateProcess(child.get(), 1);
    failToStart(arguments[0], assignError);
  }
  {
    std::lock_guard lock(runningMutex);
    runningPrograms().insert({process.dwProcessId, job.get()});
  }
  ResumeThread(thread.get());
  WaitForSingleObject(child.get(), INFINITE);
  std::lock_guard lock(runningMutex);
  runningPrograms().erase({process.dwProcessId, job.get()});
}

}  // namespace pellmora::platform
