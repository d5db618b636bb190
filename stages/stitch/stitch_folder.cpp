#include "stages/stitch/stitch_folder.h"

#include <filesystem>

#include "common/temporary_file.h"
#include "pipeline/list_display.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// Temporary files of the image and the log left by a stitch of this folder
// that ended before it could remove them.
void removeStaleOutputs(const StitchPlan& plan, const OutputSink& print) {
  const auto say = [&](const std::string& path) {
    print("Removed " + path + ", left by a stitch that was not finished");
  };
  for (const fs::path path : {plan.outputPath, plan.logPath}) {
    removeStaleTemporaries(path.parent_path().string(),
                           path.filename().string(), say);
  }
}

}  // namespace

FolderStitch stitchFolder(const std::string& targetFolder,
                          const SharedSettings& settings,
                          const ProgressCallback& progress,
                          const OutputSink& print, const PassOn& passOn) {
  Stitcher stitcher(print);
  std::optional<StitchPlan> plan = planFolderStitch(targetFolder);
  if (!plan) return {StageOutcome::skipped(kTooFewImages), std::nullopt};

  removeStaleOutputs(*plan, print);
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
