// Stacking one stack folder: its ".jpg" exposures (lower-case extension,
// Name order) are decoded, aligned to the middle one, fused, and the result
// is written into the script's output folder. Damaged exposures are left out
// with a message; a folder with one sound exposure has it copied through
// unchanged. Image memory is reserved from `budget` before decoding.
#pragma once

#include <string>
#include <vector>

#include "common/output.h"
#include "stacker/memory_budget.h"
#include "stacker/stacking_script.h"

namespace pellmora {

struct StackedFolder {
  int exposures = 0;       // exposures that went into the result
  std::string outputName;  // file name of the result in the output folder
};

// The ".jpg" files directly in `folder`, sorted by character code. Throws
// std::runtime_error naming the folder when it cannot be listed.
std::vector<std::string> exposureFiles(const std::string& folder);

// The name of stack folder `source` ("S0003" for "/cores/C12/S0003/").
std::string stackFolderName(const std::string& source);

// Stacks `source` as `script` says, sending messages about left-out
// exposures and alignment to `warn`. Throws std::runtime_error naming the
// folder or file when no result can be made (no sound exposure, exposures of
// different sizes, the result cannot be written); nothing is written then.
StackedFolder stackFolder(const std::string& source,
                          const StackingScript& script, MemoryBudget& budget,
                          const OutputSink& warn);

}  // namespace pellmora
