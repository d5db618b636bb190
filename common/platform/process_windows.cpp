#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "common/platform/process.h"
#include "common/platform/utf16.h"

namespace pellmora::platform {

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool processRuns(long process) {
  const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                    static_cast<DWORD>(process));
  if (handle == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD status = 0;
  const bool ended =
      GetExitCodeProcess(handle, &status) && status != STILL_ACTIVE;
  CloseHandle(handle);
  return !ended;
}

std::optional<std::int64_t> processStartTime(long process) {
  const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                    static_cast<DWORD>(process));
  if (handle == nullptr) return std::nullopt;
  FILETIME created{}, ended{}, kernel{}, user{};
  const bool known =
      GetProcessTimes(handle, &created, &ended, &kernel, &user) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) |
      created.dwLowDateTime);
}

std::string hostName() {
  wchar_t name[256] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  return toUtf8(std::wstring_view(name, size));
}

unsigned usableCpuCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The affinity mask covers this process's processor group; a process of
  // several groups has none that says so, and takes them all.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) &&
      process != 0) {
    return static_cast<unsigned>(__builtin_popcountll(process));
  }
  return std::max<unsigned>(1, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(words[i]));
  LocalFree(words);
  return arguments;
}

std::filesystem::path executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

bool programFound(const std::string& program) {
  // As CreateProcess looks: the name as given, or with ".exe" added, in the
  // program's folder, the working folder, the system folders and PATH.
  const std::wstring name = toUtf16(program);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    // The length found, or when it does not fit the size it needs.
    const DWORD length =
        SearchPathW(nullptr, name.c_str(), L".exe",
                    static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return false;
    if (length < found.size()) {
      found.resize(length);
      break;
    }
    found.resize(length);
  }
  const DWORD attributes =
      GetFileAttributesW(toWidePath(toUtf8(found)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace pellmora::platform
