// Which kind of system the program is built for, as a value, so that the
// choices that differ (the matcher, the path rules, the line end) are plain
// code that the tests of every system can reach.
#pragma once

#include <string_view>

namespace pellmora::platform {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The separator that the system puts between a path's components.
inline constexpr char kPathSeparator = kWindows ? '\\' : '/';

// The line end of the system's text files.
inline constexpr std::string_view kLineEnd = kWindows ? "\r\n" : "\n";

}  // namespace pellmora::platform
