// Conversions between the program's UTF-8 text and the UTF-16 text of the
// Windows API (built for Windows only). Bytes that are not UTF-8 become
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace pellmora::platform {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// The path `utf8` as the Windows file functions take it: in UTF-16, and when
// it is too long for their plain form (MAX_PATH), made absolute with the
// prefix that lifts that limit ("\\?\C:\...", or "\\?\UNC\server\share\..."
// for a network path), its "/" turned into "\" and its "." and ".." resolved.
std::wstring toWidePath(std::string_view utf8);

}  // namespace pellmora::platform
