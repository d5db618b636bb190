/*
 * Trims and lowers text for the reader and the lookups; the strip functions return views into the
 * caller's characters, which must outlive them, while lowerAscii returns its own copy.
 */
#include "config/ini_text.h"

namespace pellmora::ini {

std::string_view stripLeft(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view stripRight(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace pellmora::ini
