// The terminal that the standard streams may be connected to.
#pragma once

#include <cstddef>

namespace pellmora::platform {

enum class StandardStream { Output, Error };

// Whether `stream` goes to a terminal. For a terminal that understands the
// cursor and erase sequences of ANSI terminals only once switched to them
// (a Windows console), they are switched on here.
bool isTerminal(StandardStream stream);

// The width in columns of the terminal that `stream` goes to, or 0 when it
// goes to none or the width is unknown.
std::size_t terminalWidth(StandardStream stream);

}  // namespace pellmora::platform
