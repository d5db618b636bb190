// Escaping text for XML and HTML written between tags or inside attribute
// values that are enclosed in double quotes.
#pragma once

#include <string>
#include <string_view>

namespace pellmora {

// `text` with & < > " written as XML's predefined entity references.
std::string escapeXml(std::string_view text);

// `text` escaped as escapeXml does, for a page declared UTF-8: each byte
// outside a valid UTF-8 sequence is written as the visible text "\xNN".
std::string escapeHtml(std::string_view text);

}  // namespace pellmora
