#include "stages/stitch/stitch_folder.h"

#include <filesystem>

#include "common/folder_lock.h"
#include "common/lock_file.h"
#include "common/path_text.h"
#include "common/temporary_file.h"
#include "pipeline/list_display.h"
#include "qc/qc_picture.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// Temporary files of the image, the log and the QC picture left by a stitch of
// this folder that ended before it could remove them.
void removeStaleOutputs(const StitchPlan& plan, const OutputSink& print) {
  const auto say = [&](const std::string& path) {
    print("Removed " + path + ", left by a stitch that was not finished");
  };
  for (const std::string& output :
       {plan.outputPath, plan.logPath, qcPicturePath(plan.outputPath)}) {
    const fs::path path = pathFromUtf8(output);
    removeStaleTemporaries(utf8Text(path.parent_path()),
                           utf8Text(path.filename()), say);
  }
}

// The core folder's name, from the output image's file name.
std::string coreName(const StitchPlan& plan) {
  return utf8Text(pathFromUtf8(plan.outputPath).stem());
}

// Writes the QC picture of a finished run and records its path; returns why
// it could not be written, or nothing.
std::optional<std::string> writeQc(StitchedImages& stitched, bool turned) {
  const std::string path = qcPicturePath(stitched.plan.outputPath);
  try {
    writeQcPicture(path, {coreName(stitched.plan), &stitched.batch,
                          stitched.judgements, turned});
    stitched.qcPicturePath = path;
    return std::nullopt;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

}  // namespace

FolderStitch stitchFolder(const std::string& targetFolder,
                          const SharedSettings& settings,
                          const ProgressCallback& progress,
                          const OutputSink& print, const PassOn& passOn,
                          const PairDone& pairDone) {
  const FolderLock lock(targetFolder, print);
  const FolderLockFile lockFile(targetFolder, print, settings.forceUnlock);
  std::optional<StitchPlan> plan = planFolderStitch(targetFolder);
  if (!plan) {
    return {StageOutcome::skipped(whyNotStitched(targetFolder, kTooFewImages)),
            std::nullopt};
  }

  removeStaleOutputs(*plan, print);
  print(listDisplay(plan->images));
  print(plan->outputPath);
  print("Logging to: " + plan->logPath);

  // The settings as they are at this moment.
  const StitchOptions options{.enableMask = settings.maskImages,
                              .scaleImage = settings.scalePath(),
                              .verticalCore = settings.verticalCore,
                              .placement = settings.accuratePlacement
                                               ? PlacementMode::Accurate
                                               : PlacementMode::Default};
  const bool qc = settings.qcPicture;
  Stitcher stitcher(print, options);
  stitcher.reportPairsTo(pairDone);
  BatchResult batch = stitcher.stitchFileList(plan->images, plan->outputPath,
                                              plan->logPath, progress);
  std::vector<PairJudgement> judgements = judgePairs(batch);
  StitchedImages stitched{std::move(*plan), std::move(batch),
                          std::move(judgements), ""};
  std::optional<std::string> qcFailure;
  if (qc) qcFailure = writeQc(stitched, options.verticalCore);
  if (!stitched.batch.outputFailure.empty()) {
    // The pairs were stitched; only the output is missing.
    if (qcFailure) print(*qcFailure);
    StageOutcome failed = StageOutcome::failed(stitched.batch.outputFailure);
    return {std::move(failed), std::move(stitched)};
  }
  // A QC picture that cannot be written fails the folder as its image would.
  if (qcFailure) {
    return {StageOutcome::failed(std::move(*qcFailure)), std::move(stitched)};
  }
  const bool passed = settings.archiveImages;
  if (passed) passOn(targetFolder);
  return {StageOutcome::succeeded(passed), std::move(stitched)};
}

}  // namespace pellmora
