#include "stages/stitch/stitch_folder.h"

#include "pipeline/list_display.h"

namespace pellmora {

std::optional<FolderStitch> stitchFolder(const std::string& targetFolder,
                                         const SharedSettings& settings,
                                         const ProgressCallback& progress,
                                         const OutputSink& print,
                                         StageQueue& archiveQueue) {
  Stitcher stitcher(print);
  std::optional<StitchPlan> plan = planFolderStitch(targetFolder);
  if (!plan) return std::nullopt;

  print(listDisplay(plan->images));
  print(plan->outputPath);
  print("Logging to: " + plan->logPath);

  const bool mask = settings.maskImages;
  const std::string scalePath = settings.scalePath();
  const bool vertical = settings.verticalCore;
  FolderStitch done{*plan, {}, false};
  done.batch =
      stitcher.stitchFileList(plan->images, plan->outputPath, plan->logPath,
                              progress, mask, scalePath, vertical);
  if (settings.archiveImages) {
    archiveQueue.put(targetFolder);
    done.handedToArchive = true;
  }
  return done;
}

}  // namespace pellmora
