// Paths and the program's UTF-8 text. std::filesystem::path holds UTF-16 on
// Windows, where its narrow conversions take the ANSI code page (or bytes
// one by one); these go through UTF-8 explicitly on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pellmora {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace pellmora
