/*
 * Rewrites line ends in a single pass over the bytes, and leaves text unchanged off Windows.
 */
#include "common/line_ends.h"

#include "common/platform/system.h"

namespace pellmora {

std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string result;
  result.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      result += lineEnd;
      // CR LF is one line end: in "a\r\nb" the LF is skipped, or lineEnd would be written twice.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result += c;
    }
  }
  return result;
}

std::string withPlatformLineEnds(std::string_view text) {
  if (!platform::kWindows) return std::string(text);
  return withLineEnds(text, platform::kLineEnd);
}

}  // namespace pellmora
