#include "stages/stitch/stitch_folder.h"

#include "pipeline/list_display.h"

namespace pellmora {

FolderStitch stitchFolder(const std::string& targetFolder,
                          const SharedSettings& settings,
                          const ProgressCallback& progress,
                          const OutputSink& print, const PassOn& passOn) {
  Stitcher stitcher(print);
  std::optional<StitchPlan> plan = planFolderStitch(targetFolder);
  if (!plan) return {StageOutcome::skipped(kTooFewImages), std::nullopt};

  print(listDisplay(plan->images));
  print(plan->outputPath);
  print("Logging to: " + plan->logPath);

  const bool mask = settings.maskImages;
  const std::string scalePath = settings.scalePath();
  const bool vertical = settings.verticalCore;
  BatchResult batch;
  try {
    batch =
        stitcher.stitchFileList(plan->images, plan->outputPath, plan->logPath,
                                progress, mask, scalePath, vertical);
  } catch (const OutputWriteError& failure) {
    // The pairs were stitched; only the output is missing.
    return {StageOutcome::failed(failure.what()),
            StitchedImages{std::move(*plan), failure.result()}};
  }
  const bool passed = settings.archiveImages;
  if (passed) passOn(targetFolder);
  return {StageOutcome::succeeded(passed),
          StitchedImages{std::move(*plan), std::move(batch)}};
}

}  // namespace pellmora
