/*
 * Wires the four stage operations to their queues and starts their workers, turning each stage
 * that passes folders on into a plain operation bound to the next stage's queue.
 */
#include "pipeline/stage_workers.h"

#include "pipeline/stage.h"

namespace pellmora {
namespace {

// The result holds `next` by reference but its own copy of `operation`, so the queue must outlive
// it while the table entry need not.
StageOperation passingOnto(StageQueue& next,
                           const PassingStageOperation& operation) {
  return [&next, operation](const std::string& folder) {
    return operation(folder,
                     [&next](const std::string& passed) { next.put(passed); });
  };
}

}  // namespace

void startStageWorkers(Workers& workers, StageQueues& queues,
                       const StageOperations& operations, int scanWorkers,
                       const OutputSink& print) {
  workers.start(stageName(Stage::Scan), queues.ScanQueue, operations.scan,
                print, scanWorkers);
  workers.start(stageName(Stage::Stitch), queues.StitchQueue,
                passingOnto(queues.ArchiveQueue, operations.stitch), print);
  workers.start(stageName(Stage::Stack), queues.StackQueue,
                passingOnto(queues.StitchQueue, operations.stack), print);
  workers.start(stageName(Stage::Archive), queues.ArchiveQueue,
                operations.archive, print);
}

}  // namespace pellmora
