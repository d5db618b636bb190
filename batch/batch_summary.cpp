/*
 * Words one folder's stages as text and reduces all folders to an exit status. summaryLine joins
 * one phrase per recorded stage, in the recorded order; stagePhrase goes by the status first and
 * by the kind of stage only after that, leaving the pair counts to stitchPhrase. exitStatusOf
 * reads the records themselves, so changing the wording cannot change the status.
 */
#include "batch/batch_summary.h"

#include <algorithm>

namespace pellmora {
namespace {

std::string stitchPhrase(const FolderRecord& folder) {
  if (!folder.stitch) return "stitched";
  const StitchRecord& stitch = *folder.stitch;
  const int failed = stitch.pairsFailed();
  const int suspect = stitch.pairsSuspect();
  const int pairs = static_cast<int>(stitch.pairs.size());
  // Only failed pairs are subtracted, so suspect ones still count as stitched: 4 pairs with 1
  // failed and 1 suspect give "stitched 3 of 4 pairs (1 failed, 1 suspect)".
  std::string phrase = "stitched " + std::to_string(pairs - failed) + " of " +
                       std::to_string(pairs) + " pairs";
  std::vector<std::string> notes;
  if (failed > 0) notes.push_back(std::to_string(failed) + " failed");
  if (suspect > 0) notes.push_back(std::to_string(suspect) + " suspect");
  for (std::size_t i = 0; i < notes.size(); ++i) {
    phrase += (i == 0 ? " (" : ", ") + notes[i];
  }
  if (!notes.empty()) phrase += ")";
  if (!folder.stitch->outputWritten) phrase += ", no output image";
  return phrase;
}

std::string stagePhrase(const FolderRecord& folder, const StageRecord& stage) {
  switch (stage.status) {
    case StageStatus::Running:
      return stageName(stage.stage) + " running";
    case StageStatus::Interrupted:
      return stageName(stage.stage) + " interrupted";
    case StageStatus::Failed:
      return stageName(stage.stage) + " failed: " + stage.message;
    case StageStatus::Skipped:
      return (stage.stage == Stage::Archive ? "not archived: "
                                            : "not stitched: ") +
             stage.message;
    // A partial stage reads like a successful one; for a stitch, the notes in stitchPhrase tell
    // the difference.
    case StageStatus::Succeeded:
    case StageStatus::Partial:
      break;
  }
  switch (stage.stage) {
    case Stage::Scan:
      return "scanned";
    case Stage::Stack:
      return "stacked";
    case Stage::Stitch:
      return stitchPhrase(folder);
    case Stage::Archive:
      return "archived";
  }
  return {};
}

}  // namespace

std::string summaryLine(const FolderRecord& folder) {
  std::string line = folder.folder + ": ";
  if (folder.stages.empty()) return line + "not started";
  for (std::size_t i = 0; i < folder.stages.size(); ++i) {
    if (i > 0) line += ", ";
    line += stagePhrase(folder, folder.stages[i]);
  }
  return line;
}

int exitStatusOf(const std::vector<FolderRecord>& folders) {
  for (const FolderRecord& folder : folders) {
    for (const StageRecord& stage : folder.stages) {
      // Skipped, interrupted and partial stages do not count by themselves; a stitch's pairs are
      // judged separately below.
      if (stage.status == StageStatus::Failed) return kExitFailure;
    }
    if (!folder.stitch) continue;
    for (const PairRecord& pair : folder.stitch->pairs) {
      if (pair.judgement.verdict != SeamVerdict::Good) return kExitFailure;
    }
  }
  return kExitSuccess;
}

}  // namespace pellmora
