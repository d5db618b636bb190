// The end of a run: one summary line per folder for standard error, and the
// exit status that the folders' stages and pairs add up to.
#pragma once

#include <string>
#include <vector>

#include "batch/run_record.h"

namespace pellmora {

// Exit statuses of pellmora-batch.
inline constexpr int kExitSuccess = 0;  // every stage and every pair succeeded
inline constexpr int kExitFailure = 1;  // a stage or a pair failed, or a
                                        // pair is suspect
inline constexpr int kExitUsage = 2;    // bad command line or configuration

// "<folder>: " and what each stage did, e.g.
// "/cores/C12: stacked, stitched 3 of 4 pairs (1 failed), archived".
std::string summaryLine(const FolderRecord& folder);

// kExitFailure when any stage failed on any folder or any pair failed or is
// suspect, otherwise kExitSuccess.
int exitStatusOf(const std::vector<FolderRecord>& folders);

}  // namespace pellmora
