// The run page's view of a pellmora-batch run: each folder's verdict, summary
// line and pair table, from the run record.
#pragma once

#include <vector>

#include "batch/batch_options.h"
#include "batch/run_record.h"
#include "qc/run_page.h"

namespace pellmora {

// "failed" when a stage failed or was cut short or a pair failed, "suspect"
// when a stitched pair is suspect, "skipped" when nothing was stitched,
// "good" otherwise.
std::string folderVerdict(const FolderRecord& folder);

// How the run with `options`, started at `started`, was made.
RunPageHeading runPageHeading(const BatchOptions& options,
                              const std::string& started);

std::vector<RunPageFolder> runPageFolders(
    const std::vector<FolderRecord>& folders);

}  // namespace pellmora
