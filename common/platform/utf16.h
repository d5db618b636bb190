// Conversions between the program's UTF-8 text and the UTF-16 text of the
// Windows API (built for Windows only). Bytes that are not UTF-8 become
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace pellmora::platform {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace pellmora::platform
