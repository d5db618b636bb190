// pellmora-batch --check: what a run with these options would do to each
// core folder, and what in the configuration would make a stage fail, found
// without processing anything (a dry run before submitting many tasks).
#pragma once

#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "stages/archive/archive.h"
#include "stages/stack/stack.h"

namespace pellmora {

struct RunCheck {
  std::vector<std::string> plan;      // the run first, then one line a folder
  std::vector<std::string> problems;  // what would fail; empty: all can run
};

// Looks at every folder of `options` and at the settings the chosen stages
// need: the stack template and the stacking program (--stack), the archive
// folder (--archive), another host's lock file in a folder (see
// lock_file.h), a stitch that would not fit in memory (see peak_memory.h),
// and the paths the run would write (see run_paths.h),
// QC pictures included when `qcPictures`. Reads folders and files, writes
// nothing.
RunCheck checkRun(const BatchOptions& options, const StackSettings& stack,
                  const ArchiveSettings& archive, bool qcPictures = false);

}  // namespace pellmora
