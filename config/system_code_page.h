// config.ini is written in the system's code page, while the program works in
// UTF-8 throughout (the window hands over folder paths in UTF-8). On Windows
// the system's code page is the ANSI code page, and the text is converted from
// it; elsewhere the system's code page is taken to be UTF-8 and the bytes pass
// unchanged.
#pragma once

#include <string>
#include <string_view>

namespace pellmora {

// `text` in UTF-8. A text that starts with the UTF-8 byte-order mark is
// already UTF-8 and passes unchanged (the reader then names the mark). Throws
// ConfigError naming `fileName` for bytes the ANSI code page has no
// character for.
std::string fromSystemCodePage(std::string_view text,
                               const std::string& fileName);

}  // namespace pellmora
