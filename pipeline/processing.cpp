#include "pipeline/processing.h"

#include <filesystem>
#include <system_error>

#include "common/folder_listing.h"
#include "common/path_text.h"
#include "pipeline/list_display.h"

namespace fs = std::filesystem;

namespace pellmora {

void queueForScan(const std::vector<std::string>& coreFolders,
                  StageQueue& scanQueue, const OutputSink& print) {
  print("Starting Scan");
  for (const std::string& folder : coreFolders) scanQueue.put(folder);
}

std::vector<std::string> regularFileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : folderEntries(folder)) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError)) {
      names.push_back(utf8Text(entry.path().filename()));
    }
  }
  return names;
}

void queueForProcessing(const std::vector<std::string>& coreFolders,
                        bool stackImages, StageQueues& queues,
                        const OutputSink& print) {
  for (const std::string& folder : coreFolders) {
    print(listDisplay(regularFileNames(folder)));
    print(folder);
    (stackImages ? queues.StackQueue : queues.StitchQueue).put(folder);
  }
}

}  // namespace pellmora
