// What pellmora-stack does with its command line: reads every stack script
// named on it (a bad one ends the run before anything is stacked), then
// stacks the source folders of all of them, several at once, and prints one
// line per folder as it finishes:
//   Stacked S0003 (5 exposures) -> S0003.jpg
// Failures and left-out exposures are named on the error sink. The sinks
// are called one line at a time, never from two threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/output.h"

namespace pellmora {

struct StackerSettings {
  int threads = 0;  // worker threads; 0: one per processor this may run on
  std::size_t memoryLimit = std::size_t{1} << 30;  // bytes of images at once
};

// Exit status: 0 when every folder was stacked, 1 when one failed, 2 for a
// wrong command line or a bad script (nothing stacked).
int runStacker(const std::vector<std::string>& arguments,
               const OutputSink& output, const OutputSink& errors,
               const StackerSettings& settings = {});

}  // namespace pellmora
