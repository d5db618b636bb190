/*
 * Turns ANSI code page text into UTF-8 by way of UTF-16.
 */
#include <windows.h>

#include "common/platform/code_page.h"
#include "common/platform/utf16.h"

namespace pellmora::platform {

std::optional<std::string> fromSystemCodePage(std::string_view text) {
  // MultiByteToWideChar fails on a length of zero, which would look like invalid text below.
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  // Only measures the result; the flag makes invalid bytes fail instead of being replaced.
  const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS,
                                       text.data(), length, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring utf16(size, L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length,
                      utf16.data(), size);
  return toUtf8(utf16);
}

std::string systemCodePageName() { return std::to_string(GetACP()); }

}  // namespace pellmora::platform
