#include "config/system_code_page.h"

#include "config/configuration.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#endif

namespace pellmora {

#ifdef _WIN32
std::string fromSystemCodePage(std::string_view text,
                               const std::string& fileName) {
  if (text.empty() || text.starts_with("\xEF\xBB\xBF")) {
    return std::string(text);
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS,
                                       text.data(), length, nullptr, 0);
  if (size == 0) {
    throw ConfigError(fileName + " is not text in the system's code page " +
                      std::to_string(GetACP()));
  }
  std::wstring utf16(size, L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length,
                      utf16.data(), size);
  return toUtf8(utf16);
}
#else
std::string fromSystemCodePage(std::string_view text, const std::string&) {
  return std::string(text);
}
#endif

}  // namespace pellmora
