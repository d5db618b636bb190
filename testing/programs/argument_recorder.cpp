// A Windows program for the tests that shows how a started program reads its
// command line. Usage: pellmora-argument-recorder [--exit-status N] [word...]
// When PELLMORA_RECORDER_FOLDER names a folder, it waits a moment (so that a
// caller that does not wait misses the files), then writes there, each word
// in UTF-8 followed by a NUL byte:
//   crt.bin      the words as the C runtime gave them to wmain;
//   shell32.bin  the words of CommandLineToArgvW on GetCommandLineW().
// Ends with status N (default 0).
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr,
                      nullptr);
  return result;
}

bool holdsTheFile(const wchar_t* number) {
  const auto handle =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(_wtoi64(number)));
  wchar_t name[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleW(handle, name, MAX_PATH * 4, 0);
  return length > 0 && length < MAX_PATH * 4 &&
         std::wstring(name).ends_with(L"held.txt");
}

void record(const std::wstring& file, int count, wchar_t** words) {
  std::ofstream out(std::filesystem::path(file), std::ios::binary);
  for (int i = 0; i < count; ++i) out << utf8(words[i]) << '\0';
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (const wchar_t* folder = _wgetenv(L"PELLMORA_RECORDER_FOLDER")) {
    Sleep(300);
    record(std::wstring(folder) + L"\\crt.bin", argc, argv);
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    record(std::wstring(folder) + L"\\shell32.bin", count, words);
    LocalFree(words);
    if (argc >= 3 && std::wstring(argv[1]) == L"--probe-handle") {
      std::ofstream(std::filesystem::path(folder) / "handle.txt")
          << (holdsTheFile(argv[2]) ? "open" : "closed");
    }
  }
  if (argc >= 3 && std::wstring(argv[1]) == L"--exit-status") {
    return _wtoi(argv[2]);
  }
  return 0;
}
