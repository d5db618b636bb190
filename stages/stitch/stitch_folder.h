// The stitch stage on one core folder: its ".jpg" images, in name order,
// become <folder>/<name>.tiff with the batch log <folder>/<name>_log.txt,
// stitched by a new Stitcher; the folder then goes on to the archive stage
// when "Achive Images" is checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/output.h"
#include "pipeline/shared_settings.h"
#include "pipeline/stage_outcome.h"
#include "qc/seam_verdict.h"
#include "stages/stitch/stitch_plan.h"
#include "stitcher/stitcher.h"

namespace pellmora {

// Why the stage skips a folder with fewer than two images.
inline constexpr const char* kTooFewImages = "fewer than two .jpg images";

// What the stage made of the images of a folder that held at least two.
struct StitchedImages {
  StitchPlan plan;
  BatchResult batch;
  // The seams of `batch`, one per pair, judged once for every reader.
  std::vector<PairJudgement> judgements;
  std::string qcPicturePath;  // the QC picture written; empty for none
};

// How the stage ended on a folder, and what it stitched: the images are
// there whenever the engine ran to its end, also when the output image could
// not be written.
struct FolderStitch {
  StageOutcome outcome;
  std::optional<StitchedImages> stitched;
};

// Stitches `targetFolder`, once no other run stitches it (see FolderLock and
// FolderLockFile; a run of another host fails the stage, naming it),
// first removing what a stitch cut short left of its image and log: prints
// the sorted image paths as a list display,
// the output path and "Logging to: " with the log path, then stitches with
// the "Mask Images", scale image and "Vertical Core" settings as they are at
// that moment, reporting to `progress` and `pairDone` and printing the log
// lines through `print`. Afterwards passes `targetFolder` on if "Achive Images"
// is checked then. When the QC picture is asked for, writes <name>_qc.png
// beside the output image once the engine has run. With fewer than two images
// does nothing and is skipped. An output image or QC picture that cannot be
// written fails the stage, with the message naming the file and the reason,
// and the folder is not passed on (a QC picture that fails after the image
// did is printed instead). Throws, naming the folder or file, when
// the folder cannot be listed or the batch log cannot be created.
FolderStitch stitchFolder(const std::string& targetFolder,
                          const SharedSettings& settings,
                          const ProgressCallback& progress,
                          const OutputSink& print, const PassOn& passOn,
                          const PairDone& pairDone = {});

}  // namespace pellmora
