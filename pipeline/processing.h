// What the two buttons do, apart from the window: "Scan for Problems" queues
// every listed core folder for the scan; "Start Processing" prints each
// folder's files and path and queues it for stacking or stitching.
#pragma once

#include <string>
#include <vector>

#include "common/output.h"
#include "pipeline/stage_queue.h"

namespace pellmora {

// Prints "Starting Scan", then puts every folder, in order, onto `scanQueue`.
void queueForScan(const std::vector<std::string>& coreFolders,
                  StageQueue& scanQueue, const OutputSink& print);

// For every folder in order: prints the list display of the regular files
// directly in it (in the order the file system lists them), prints its path,
// and puts it onto StackQueue when `stackImages` is set, else StitchQueue.
// A folder that cannot be listed throws std::runtime_error naming it; the
// folders before it have been queued, it and those after it have not.
void queueForProcessing(const std::vector<std::string>& coreFolders,
                        bool stackImages, StageQueues& queues,
                        const OutputSink& print);

// The names of the regular files directly in `folder`, unsorted.
// Throws std::runtime_error naming the folder when it cannot be listed.
std::vector<std::string> regularFileNames(const std::string& folder);

}  // namespace pellmora
