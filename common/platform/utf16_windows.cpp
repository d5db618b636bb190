#include <windows.h>

#include "common/platform/utf16.h"

namespace pellmora::platform {
namespace {

// The longest path that every file function takes in the plain form:
// CreateDirectoryW keeps room for a short (8.3) file name within MAX_PATH.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

// `path` made absolute as the system does it; `path` itself when it cannot
// (then the file function reports why).
std::wstring fullPath(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(
        path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

}  // namespace

std::wstring toUtf16(std::string_view utf8) {
  const int length = static_cast<int>(utf8.size());
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring utf16(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, utf16.data(), size);
  return utf16;
}

std::string toUtf8(std::wstring_view utf16) {
  const int length = static_cast<int>(utf16.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length,
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::wstring toWidePath(std::string_view utf8) {
  std::wstring path = toUtf16(utf8);
  // "\\?\" and device paths ("\\.\") go to the system as they are.
  if (path.size() < kPlainPathLimit || path.starts_with(L"\\\\?\\") ||
      path.starts_with(L"\\\\.\\")) {
    return path;
  }
  const std::wstring full = fullPath(path);
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace pellmora::platform
