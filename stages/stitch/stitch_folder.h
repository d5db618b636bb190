// The stitch stage on one core folder: its ".jpg" images, in name order,
// become <folder>/<name>.tiff with the batch log <folder>/<name>_log.txt,
// stitched by a new Stitcher; the folder then goes on to the archive stage
// when "Achive Images" is checked.
#pragma once

#include <optional>
#include <string>

#include "common/output.h"
#include "pipeline/shared_settings.h"
#include "pipeline/stage_queue.h"
#include "stages/stitch/stitch_plan.h"
#include "stitcher/stitcher.h"

namespace pellmora {

// What the stage did with a folder that held at least two images.
struct FolderStitch {
  StitchPlan plan;
  BatchResult batch;
  bool handedToArchive = false;
};

// Stitches `targetFolder`: prints the sorted image paths as a list display,
// the output path and "Logging to: " with the log path, then stitches with
// the "Mask Images", scale image and "Vertical Core" settings as they are at
// that moment, reporting to `progress` and printing the log lines through
// `print`. Afterwards puts `targetFolder` onto `archiveQueue` if "Achive
// Images" is checked then. With fewer than two images does nothing and
// returns nothing. Throws, naming the folder or file, when the folder cannot
// be listed, the batch log cannot be created or the output image cannot be
// written (OutputWriteError); the folder is then not passed on.
std::optional<FolderStitch> stitchFolder(const std::string& targetFolder,
                                         const SharedSettings& settings,
                                         const ProgressCallback& progress,
                                         const OutputSink& print,
                                         StageQueue& archiveQueue);

}  // namespace pellmora
