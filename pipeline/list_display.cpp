/*
 * Builds the bracketed text for a list, quoting each item in one pass over its bytes.
 */
#include "pipeline/list_display.h"

#include <cstdio>

namespace pellmora {

std::string quoteForDisplay(const std::string& text) {
  const bool hasSingle = text.find('\'') != std::string::npos;
  const bool hasDouble = text.find('"') != std::string::npos;
  // Single quotes also win when both kinds occur: it's "x" is shown as 'it\'s "x"'.
  const char quote = (hasSingle && !hasDouble) ? '"' : '\'';
  std::string shown(1, quote);
  for (const char c : text) {
    // As a plain char, 0xc3 may be negative and would count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == quote) {
      shown += '\\';
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Holds a backslash, x, two hex digits and the terminator.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;  // bytes of UTF-8 names pass unchanged
    }
  }
  shown += quote;
  return shown;
}

std::string listDisplay(const std::vector<std::string>& items) {
  std::string shown = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) shown += ", ";
    shown += quoteForDisplay(items[i]);
  }
  shown += "]";
  return shown;
}

}  // namespace pellmora
