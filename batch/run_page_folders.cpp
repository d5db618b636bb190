/*
 * Turns the records of a run into the rows and texts that the run page shows. Nearly everything is
 * copied or derived from the record alone; only the size of a QC picture is read from its file. A
 * folder's verdict is its worst finding, with the stages looked at before the stitch and failed
 * pairs before suspect ones.
 */
#include "batch/run_page_folders.h"

#include "batch/batch_summary.h"
#include "common/version.h"
#include "image/image_file.h"

namespace pellmora {
namespace {

// `number` is shown as it is; the caller counts from 1. Without a quality record the match figures
// keep the defaults of RunPagePair.
RunPagePair pagePair(const PairRecord& pair, int number) {
  RunPagePair row;
  row.number = number;
  row.first = pair.first;
  row.second = pair.second;
  row.verdict = verdictName(pair.judgement.verdict);
  row.xOffset = pair.xOffset;
  row.yOffset = pair.yOffset;
  if (pair.quality) {
    row.goodMatches = pair.quality->goodMatches;
    row.spreadX = pair.quality->spreadX;
    row.spreadY = pair.quality->spreadY;
    row.overlap = pair.quality->overlapFraction;
  }
  row.method = pair.method;
  row.warnings = pair.warnings;
  // The error comes first, then the reasons, joined by ", ": error "E" with reasons "a" and "b"
  // gives "E, a, b". A stitched pair shows its reasons alone.
  if (!pair.stitched) row.note = pair.error;
  for (const std::string& reason : pair.judgement.reasons) {
    row.note += (row.note.empty() ? "" : ", ") + reason;
  }
  return row;
}

}  // namespace

// The order decides: a folder whose stage failed before any stitch is "failed" and not "skipped",
// and one failed pair outweighs three suspect ones. A stage still marked Running never recorded
// its end and counts as failed.
std::string folderVerdict(const FolderRecord& folder) {
  for (const StageRecord& stage : folder.stages) {
    if (stage.status == StageStatus::Failed ||
        stage.status == StageStatus::Interrupted ||
        stage.status == StageStatus::Running) {
      return "failed";
    }
  }
  if (!folder.stitch) return "skipped";
  if (folder.stitch->pairsFailed() > 0) return "failed";
  if (folder.stitch->pairsSuspect() > 0) return "suspect";
  return "good";
}

RunPageHeading runPageHeading(const BatchOptions& options,
                              const std::string& started) {
  RunPageHeading heading;
  heading.started = started;
  heading.version = pellmoraVersion();
  heading.mode = options.accurate ? "accurate placement" : "default placement";
  // The first entry names std::pair and so fixes the type that the other braces take. The list
  // sets the order shown, whatever order the options were given in: stack, QC and a scale image
  // "s.tif" give "--stack --qc --scale s.tif".
  for (const auto& [on, name] : {std::pair{options.stack, "--stack"},
                                 {options.archive, "--archive"},
                                 {options.mask, "--mask"},
                                 {options.vertical, "--vertical"},
                                 {options.accurate, "--accurate"},
                                 {options.qcPicture, "--qc"}}) {
    if (on)
      heading.options +=
          (heading.options.empty() ? "" : " ") + std::string(name);
  }
  if (!options.scalePath.empty()) {
    heading.options +=
        (heading.options.empty() ? "" : " ") + ("--scale " + options.scalePath);
  }
  heading.reportPath = options.reportPath;
  return heading;
}

std::vector<RunPageFolder> runPageFolders(
    const std::vector<FolderRecord>& folders) {
  std::vector<RunPageFolder> page;
  for (const FolderRecord& folder : folders) {
    RunPageFolder entry;
    entry.folder = folder.folder;
    entry.verdict = folderVerdict(folder);
    entry.summary = summaryLine(folder);
    if (folder.stitch) {
      for (std::size_t i = 0; i < folder.stitch->pairs.size(); ++i) {
        entry.pairs.push_back(
            pagePair(folder.stitch->pairs[i], static_cast<int>(i) + 1));
      }
      // Left empty unless the image was written, so the page gets no path to an output that this
      // run did not produce.
      entry.outputPath =
          folder.stitch->outputWritten ? folder.stitch->outputPath : "";
      entry.logPath = folder.stitch->logPath;
      entry.qcPicturePath = folder.stitch->qcPicturePath;
      if (!entry.qcPicturePath.empty()) {
        try {
          const cv::Size size = readImageSize(entry.qcPicturePath);
          entry.qcPictureWidth = size.width;
          entry.qcPictureHeight = size.height;
        } catch (const std::exception&) {
          // Shown without a size: the page still links it.
        }
      }
    }
    page.push_back(std::move(entry));
  }
  return page;
}

}  // namespace pellmora
