#include "pipeline/processing.h"

#include "common/folder_listing.h"
#include "pipeline/list_display.h"

namespace pellmora {

void queueForScan(const std::vector<std::string>& coreFolders,
                  StageQueue& scanQueue, const OutputSink& print) {
  print("Starting Scan");
  for (const std::string& folder : coreFolders) scanQueue.put(folder);
}

std::vector<std::string> regularFileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : folderEntries(folder)) {
    if (entry.isRegularFile()) names.push_back(entry.name);
  }
  return names;
}

void queueForProcessing(const std::vector<std::string>& coreFolders,
                        bool stackImages, StageQueues& queues,
                        const OutputSink& print) {
  for (const std::string& folder : coreFolders) {
    // Listing comes before printing and queueing, so a folder that fails to list leaves neither a
    // line nor a queue entry.
    print(listDisplay(regularFileNames(folder)));
    print(folder);
    (stackImages ? queues.StackQueue : queues.StitchQueue).put(folder);
  }
}

}  // namespace pellmora
