// The bracketed list display used in printed lines: ['a.jpg', 'b.jpg'].
#pragma once

#include <string>
#include <vector>

namespace pellmora {

// Quotes one text for a list display. Texts without a single quote are put in
// single quotes; texts holding a single quote but no double quote are put in
// double quotes; backslashes, the chosen quote and control characters are
// escaped (\\, \', \n, \t, \r, \xNN), so that every display reads back to
// exactly one list of texts.
std::string quoteForDisplay(const std::string& text);

// "[" + the quoted items joined by ", " + "]"; "[]" for no items.
std::string listDisplay(const std::vector<std::string>& items);

}  // namespace pellmora
