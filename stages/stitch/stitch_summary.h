// What the stitch stage made of one core folder, in the words the window
// shows: the verdict with its reason, a note for every failed or suspect
// pair, and the files written.
#pragma once

#include <string>

#include "pipeline/core_outcome.h"
#include "stages/stitch/stitch_folder.h"

namespace pellmora {

// The summary of `done`, the stitch of `folder`. A folder passed over is
// described by what it holds: a folder of cores has nothing to do, one
// without images failed.
StitchSummary summarise(const std::string& folder, const FolderStitch& done);

// "pair 7 (a.jpg and b.jpg)": pair `number` (from 1) of the run, with its
// images' file names.
std::string pairName(int number, const PairResult& pair);

}  // namespace pellmora
