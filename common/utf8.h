// Telling UTF-8 text from other bytes: file names may hold any bytes, and
// what the program writes as UTF-8 (the JSON report, the run page) must
// show such bytes as escapes instead of passing them on raw.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellmora {

// The length of the valid UTF-8 sequence at `text[at]`, or 0 when there is
// none (a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF, or a sequence cut short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// Whether the whole of `text` is valid UTF-8.
bool validUtf8(std::string_view text);

}  // namespace pellmora
