// Windows hands a process one line of text, which the program splits into
// words itself. Programs built with the Microsoft C runtime and
// CommandLineToArgvW split it by the same rules, which this writes for:
// - the first word, the program, runs to the first blank outside quotes;
//   quotes only open and close, backslashes are plain characters;
// - in every later word, 2n backslashes before a quote give n backslashes
//   and the quote opens or closes, 2n + 1 give n and a quote character;
//   backslashes elsewhere are plain.
#pragma once

#include <string>
#include <vector>

namespace pellmora::platform {

// The command line whose words are `words`, the first being the program.
// Words are quoted only where they need it, so a plain command line stays as
// it was. Throws std::runtime_error when there is no word, when the program
// holds a quote, which no command line can carry, or when the program is a
// batch file (".bat", ".cmd"), which Windows runs through the command
// interpreter, and an argument holds characters of the interpreter's syntax
// (a folder named "A&B" would otherwise run the command B).
std::string windowsCommandLine(const std::vector<std::string>& words);

}  // namespace pellmora::platform
