// The workers of the four stages, started from one table of stage operations
// in one order: the scan workers, then the stitch, stack and archive workers.
// The window and the batch runner both start theirs here.
#pragma once

#include <functional>
#include <string>

#include "common/output.h"
#include "pipeline/stage_outcome.h"
#include "pipeline/stage_queue.h"
#include "pipeline/workers.h"

namespace pellmora {

// A stage that passes the folder on calls `passOn` with it; the last stages
// (scan, archive) are given none.
using PassingStageOperation = std::function<StageOutcome(
    const std::string& coreFolder, const PassOn& passOn)>;

struct StageOperations {
  StageOperation scan;
  PassingStageOperation stack;   // passes on to the stitch stage
  PassingStageOperation stitch;  // passes on to the archive stage
  StageOperation archive;
};

// Starts `scanWorkers` scan workers on ScanQueue, then one worker each on
// StitchQueue, StackQueue and ArchiveQueue, running the table's operations;
// the stack stage passes onto StitchQueue, the stitch stage onto
// ArchiveQueue. Failure lines are printed through `print`. The queues and
// the operations' captures must outlive `workers`.
void startStageWorkers(Workers& workers, StageQueues& queues,
                       const StageOperations& operations, int scanWorkers,
                       const OutputSink& print);

}  // namespace pellmora
