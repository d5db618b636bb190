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

#ifdef _WIN32
// The command line to hand over whole: the words of `pattern` as the C
// runtime splits a command line, markers replaced, each word quoted again by
// the C runtime's rules where it needs it. Throws for an empty pattern.
std::string windowsCommandLine(const std::string& pattern,
                               const std::string& installFolder,
                               const std::string& scriptPath);
#else
// The program and its arguments: `pattern` split into words as a POSIX shell
// splits them (single and double quotes, backslash escapes), with no
// expansion of any kind, then markers replaced in each word. Throws
// std::runtime_error naming the pattern when it is empty or its quotes do not
// balance.
std::vector<std::string> launchArguments(const std::string& pattern,
                                         const std::string& installFolder,
                                         const std::string& scriptPath);
#endif

}  // namespace pellmora
