// Runs one measured step of the benchmark in a process of its own, so that
// its peak memory is its own and not what earlier steps left behind.
#pragma once

#include <string>
#include <vector>

namespace pellmora::bench {

struct ChildRun {
  std::string output;            // what the child wrote to standard output
  double wallSeconds = 0;        // from start to exit, as the parent saw it
  double peakResidentBytes = 0;  // the child's maximum resident set size
};

// Runs arguments[0] (searched on PATH) with arguments, without a shell, and
// waits for it.
// Throws std::runtime_error when it cannot start or does not exit with 0.
ChildRun runChild(const std::vector<std::string>& arguments);

// The value of the first output line "key value", as a number.
// Throws std::runtime_error when there is none.
double reportedValue(const ChildRun& run, const std::string& key);

}  // namespace pellmora::bench
