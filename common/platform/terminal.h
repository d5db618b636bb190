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

// For a program that prints UTF-8: when standard output or error goes to a
// console that shows text in another code page (a Windows console, left in
// its OEM code page), switches its output to UTF-8 until the program exits
// or restoreConsole is called. Elsewhere terminals take UTF-8 as it is.
void printUtf8ToTheConsole();

// Sets the console's output back as printUtf8ToTheConsole found it; for a
// program about to end without its exit handlers (std::_Exit).
void restoreConsole();

}  // namespace pellmora::platform
