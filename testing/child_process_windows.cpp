/*
 * Starts, waits for and kills children through the Win32 API. The constructor joins the arguments
 * into one command line, makes inheritable copies of the three standard streams and names these in
 * an attribute list for the child. From then on handle_ owns the process handle: wait closes it
 * and sets it to -1, which tells the destructor that nothing is left to do.
 */
#include <windows.h>

#include <vector>
#include <stdexcept>
#include <system_error>

#include "common/platform/utf16.h"
#include "common/platform/windows_command_line.h"
#include "testing/child_process.h"

namespace pellmora {
namespace {

// GetLastError's codes are what the system category turns into text on Windows.
[[noreturn]] void failToStart(const std::string& program, DWORD error) {
  throw std::runtime_error(
      "cannot start " + program + ": " +
      std::system_category().message(static_cast<int>(error)));
}

// An inheritable copy of `handle` (one of the test's own standard handles
// when `handle` is -1), or the null device when there is none to copy.
HANDLE inheritableCopy(platform::File::Native handle, DWORD standard) {
  HANDLE source = handle == -1 ? GetStdHandle(standard)
                               : reinterpret_cast<HANDLE>(handle);
  HANDLE copy = nullptr;
  // GetStdHandle gives null when the process has no such stream and INVALID_HANDLE_VALUE when it
  // fails; both lead to the null device. The copy is inheritable (TRUE) without changing the
  // source handle.
  if (source != nullptr && source != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy,
                      0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments,
                           const Setup& setup) {
  if (arguments.empty()) throw std::runtime_error("no program to start");
  std::wstring commandLine =
      platform::toUtf16(platform::windowsCommandLine(arguments));
  // The input is always the test's own, as Setup has no field for it. Output and error get a copy
  // each even when both name one file, so each can be closed by itself while they still share the
  // file's position.
  const HANDLE streams[] = {inheritableCopy(-1, STD_INPUT_HANDLE),
                            inheritableCopy(setup.standardOutput,
                                            STD_OUTPUT_HANDLE),
                            inheritableCopy(setup.standardError,
                                            STD_ERROR_HANDLE)};
  // Only these are handed down, not every inheritable handle of the test.
  SIZE_T listSize = 0;
  // This call is meant to fail: it only reports the size that the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listMemory(listSize);
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  InitializeProcThreadAttributeList(list, 1, 0, &listSize);
  // The list keeps a pointer to `streams` and does not copy it, so the array must live until the
  // list is deleted.
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                            const_cast<HANDLE*>(streams), sizeof streams,
                            nullptr, nullptr);
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT
  // below.
  startup.StartupInfo.cb = sizeof(startup);
  // Without this flag the three handles below would be ignored.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams[0];
  startup.StartupInfo.hStdOutput = streams[1];
  startup.StartupInfo.hStdError = streams[2];
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  // With no application name, the program is the command line's first word. CreateProcessW may
  // write into the command line, hence the mutable data(). Inheritance must be on (TRUE) for the
  // handle list to work.
  const BOOL started = CreateProcessW(
      nullptr, commandLine.data(), nullptr, nullptr, TRUE,
      EXTENDED_STARTUPINFO_PRESENT, nullptr,
      setup.workingDirectory.empty() ? nullptr
                                     : setup.workingDirectory.c_str(),
      &startup.StartupInfo, &process);
  // Read at once, before the clean-up calls below can replace it.
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  // The child has its own handles by now; these copies go whether or not it started.
  for (const HANDLE stream : streams) CloseHandle(stream);
  if (!started) failToStart(arguments[0], error);
  CloseHandle(process.hThread);
  id_ = static_cast<long>(process.dwProcessId);
  handle_ = reinterpret_cast<platform::File::Native>(process.hProcess);
}

ChildProcess::~ChildProcess() {
  if (handle_ == -1) return;
  const HANDLE process = reinterpret_cast<HANDLE>(handle_);
  // TerminateProcess only begins the end, so the wait must follow it.
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

int ChildProcess::wait() {
  const HANDLE process = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(process, INFINITE);
  // The status is final only after the wait, and it must be read before the handle is closed.
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  handle_ = -1;
  return static_cast<int>(status);
}

std::optional<int> ChildProcess::waitWithin(std::chrono::milliseconds limit) {
  const HANDLE process = reinterpret_cast<HANDLE>(handle_);
  if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) !=
      WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    // Waits for the termination to finish and closes the handle; the status 1 set above is
    // dropped.
    wait();
    return std::nullopt;
  }
  return wait();
}

}  // namespace pellmora
