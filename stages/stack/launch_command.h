// The launch command of the outside stacking program, formed from the
// LaunchPath pattern. The pattern is split into words first and the markers
// "{{Install}}" and "{{script}}" are replaced inside each word, so an inserted
// path always stays within its word: it can never add, split or change
// arguments, whatever spaces, quotes or backslashes it holds.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

// The install folder: `install` with "/" appended unless it ends in "/".
std::string installFolder(const std::string& install);

// `text` with every "{{Install}}" replaced by `installFolder`, then, in the
// result, every "{{script}}" by `scriptPath`; plain text replacements.
std::string replaceMarkers(std::string text, const std::string& installFolder,
                           const std::string& scriptPath);

// The program and its arguments: `pattern` split into words, then markers
// replaced in each word. On Windows the pattern is split as a command line
// (CommandLineToArgvW's rules, see windows_command_line.h); elsewhere as a
// POSIX shell splits words (single and double quotes, backslash escapes),
// with no expansion of any kind. Throws std::runtime_error naming the
// pattern when it is empty or, elsewhere, its quotes do not balance.
std::vector<std::string> launchArguments(const std::string& pattern,
                                         const std::string& installFolder,
                                         const std::string& scriptPath);

}  // namespace pellmora
