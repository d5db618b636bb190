// Text in the system's default code page: on Windows the ANSI code page,
// elsewhere UTF-8 already.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellmora::platform {

// `text` turned into UTF-8, or nothing when it is not text in the code page.
std::optional<std::string> fromSystemCodePage(std::string_view text);

// The code page's name for a message: its number on Windows ("1252").
std::string systemCodePageName();

}  // namespace pellmora::platform
