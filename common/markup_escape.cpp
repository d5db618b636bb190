/*
 * Builds escaped copies of text, byte by byte for XML and sequence by sequence for HTML, where
 * escapeHtml hands each valid UTF-8 sequence to escapeXml.
 */
#include "common/markup_escape.h"

#include <cstdio>

#include "common/utf8.h"

namespace pellmora {

std::string escapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string escapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
      // Room for a backslash, "x", two digits and the terminator. Without the cast below, a
      // negative char would be widened to more than two digits.
      char byte[5];
      std::snprintf(byte, sizeof byte, "\\x%02X",
                    static_cast<unsigned char>(text[at]));
      escaped += byte;
      // Only one byte is skipped, so the next one is judged afresh.
      ++at;
      continue;
    }
    escaped += escapeXml(text.substr(at, length));
    at += length;
  }
  return escaped;
}

}  // namespace pellmora
