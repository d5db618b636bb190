// Character rules shared by the INI reader and the lookups: white space and
// letter case are those of ASCII only, so bytes of other code pages pass
// through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace pellmora::ini {

// Space, tab, the line breaks, vertical tab, form feed and the four ASCII
// separator characters (0x1C to 0x1F), as Python's str.isspace() has them.
inline bool isSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

std::string_view stripLeft(std::string_view text);
std::string_view stripRight(std::string_view text);
inline std::string_view strip(std::string_view text) {
  return stripRight(stripLeft(text));
}

// `text` with the ASCII letters A to Z lowered.
std::string lowerAscii(std::string_view text);

// `text` between single quotes, for messages.
inline std::string singleQuoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

}  // namespace pellmora::ini
