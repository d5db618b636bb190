#include "batch/run_page_folders.h"

#include "batch/batch_summary.h"

namespace pellmora {
namespace {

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
  if (!pair.stitched) row.note = pair.error;
  for (const std::string& reason : pair.judgement.reasons) {
    row.note += (row.note.empty() ? "" : ", ") + reason;
  }
  return row;
}

}  // namespace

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

std::vector<RunPageFolder> runPageFolders(
    const std::vector<FolderRecord>& folders) {
  std::vector<RunPageFolder> page;
  for (const FolderRecord& folder : folders) {
    RunPageFolder entry{
        folder.folder, folderVerdict(folder), summaryLine(folder), {}, {}};
    if (folder.stitch) {
      for (std::size_t i = 0; i < folder.stitch->pairs.size(); ++i) {
        entry.pairs.push_back(
            pagePair(folder.stitch->pairs[i], static_cast<int>(i) + 1));
      }
      entry.qcPicturePath = folder.stitch->qcPicturePath;
    }
    page.push_back(std::move(entry));
  }
  return page;
}

}  // namespace pellmora
