// Printed output: every message of the program is one line on standard
// output. Core code writes through an OutputSink so that tests and the batch
// runner can capture or redirect it; the default sink writes to stdout.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pellmora {

// Receives one message, without its line break.
using OutputSink = std::function<void(const std::string& line)>;

// Writes `line` and a line break to standard output in one call and flushes,
// so that lines of different threads never break apart. Safe from any thread.
void printLine(std::string_view line);

// Writes `line` and a line break to standard error in one call.
void printErrorLine(std::string_view line);

// A sink that forwards to printLine.
OutputSink standardOutput();

}  // namespace pellmora
