// Line ends of text files written for the platform's text tools.
#pragma once

#include <string>
#include <string_view>

namespace pellmora {

// `text` with each of its line ends (CR LF, LF or a lone CR) written as
// `lineEnd`.
std::string withLineEnds(std::string_view text, std::string_view lineEnd);

// `text` as a text file of the platform holds it: on Windows every line end
// becomes CR LF; elsewhere the bytes stay as they are.
std::string withPlatformLineEnds(std::string_view text);

}  // namespace pellmora
