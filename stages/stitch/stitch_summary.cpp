/*
 * Turns the result of a folder's stitch into a verdict, a reason, notes on its pairs and the paths
 * of its files. A result without stitched images is explained by listing the folder again;
 * otherwise the batch's pairs and their judgements are walked together by index. That walk writes
 * the notes and keeps a count and the first text for failed and for suspect pairs, from which the
 * reason is then made. When nothing went wrong, the verdict and reason keep the defaults of
 * StitchSummary.
 */
#include "stages/stitch/stitch_summary.h"

#include <filesystem>

#include "common/folder_contents.h"
#include "common/folder_listing.h"
#include "common/path_text.h"

namespace pellmora {
namespace {

// Converts through the UTF-8 helpers because a path built directly from a std::string is read in
// the native narrow encoding on Windows.
std::string fileName(const std::string& path) {
  return utf8Text(pathFromUtf8(path).filename());
}

StitchSummary passedOver(const std::string& folder,
                         const StageOutcome& outcome) {
  // Starts as a failure with the stage's own message; the folder's contents can only replace these
  // with something more telling.
  StitchSummary summary;
  summary.verdict = CoreVerdict::Failed;
  summary.reason = outcome.message;
  FolderContents contents;
  try {
    contents = folderContents(folder);
  } catch (const FolderListingError&) {
    // A folder that cannot be listed keeps the stage's message.
    return summary;
  }
  switch (contents.kind()) {
    case FolderKind::CoreFolders:
      summary.verdict = CoreVerdict::NothingToDo;
      summary.reason = "this folder holds core folders";
      break;
    case FolderKind::ImageFolders:
      summary.verdict = CoreVerdict::NothingToDo;
      summary.reason = "this folder holds core folders or stack folders";
      break;
    case FolderKind::Empty:
      // Only the general message is replaced. A more detailed one, such as a count of .JPG files,
      // stays.
      if (outcome.message == kTooFewImages) summary.reason = "no .jpg images";
      break;
    case FolderKind::Core:
      break;
  }
  return summary;
}

// "pair 7 of 19 failed: why" for one; "3 of 19 pairs failed" for several.
std::string countedReason(int count, int pairs, const std::string& what,
                          const std::string& one) {
  if (count == 1) return one;
  return std::to_string(count) + " of " + std::to_string(pairs) + " pairs " +
         what;
}

}  // namespace

std::string pairName(int number, const PairResult& pair) {
  return "pair " + std::to_string(number) + " (" + fileName(pair.first) +
         " and " + fileName(pair.second) + ")";
}

StitchSummary summarise(const std::string& folder, const FolderStitch& done) {
  // Must come first, as the next line dereferences `stitched`.
  if (!done.stitched) return passedOver(folder, done.outcome);
  const StitchedImages& stitched = *done.stitched;
  StitchSummary summary;
  summary.pairs = static_cast<int>(stitched.batch.pairs.size());
  summary.logPath = stitched.plan.logPath;
  summary.qcPicturePath = stitched.qcPicturePath;
  if (stitched.batch.outputWritten) {
    summary.imagePath = stitched.plan.outputPath;
  }
  const std::vector<PairJudgement>& judgements = stitched.judgements;
  int failed = 0;
  int suspect = 0;
  std::string firstFailure;
  std::string firstSuspect;
  const std::string of = " of " + std::to_string(summary.pairs);
  for (std::size_t i = 0; i < judgements.size(); ++i) {
    // Judgement i belongs to pair i, so the batch must hold at least as many pairs as there are
    // judgements.
    const PairResult& pair = stitched.batch.pairs[i];
    const int number = static_cast<int>(i) + 1;
    if (judgements[i].verdict == SeamVerdict::Failed) {
      summary.pairNotes.push_back(pairName(number, pair) +
                                  " failed: " + pair.failure);
      // Only the first failure's text is kept, as it is used only when the count stays at 1.
      // Failures at pairs 2 and 5 of 9 give "2 of 9 pairs failed", with the details in the notes.
      if (failed++ == 0) {
        firstFailure =
            "pair " + std::to_string(number) + of + " failed: " + pair.failure;
      }
    } else if (judgements[i].verdict == SeamVerdict::Suspect) {
      std::string reasons;
      for (const std::string& reason : judgements[i].reasons) {
        reasons += (reasons.empty() ? "" : ", ") + reason;
      }
      summary.pairNotes.push_back(pairName(number, pair) +
                                  " suspect: " + reasons);
      if (suspect++ == 0) {
        firstSuspect = "pair " + std::to_string(number) + of + ": " + reasons;
      }
    }
  }
  // The order ranks the causes: a failed stage outranks failed pairs, and these outrank suspect
  // ones. With one failed and three suspect pairs the reason tells of the failed one only; the
  // suspect ones remain in the notes.
  if (done.outcome.status == StageOutcome::Status::Failed) {
    summary.verdict = CoreVerdict::Failed;
    summary.reason = done.outcome.message;
  } else if (failed > 0) {
    summary.verdict = CoreVerdict::Failed;
    summary.reason =
        countedReason(failed, summary.pairs, "failed", firstFailure);
  } else if (suspect > 0) {
    summary.verdict = CoreVerdict::Suspect;
    summary.reason =
        countedReason(suspect, summary.pairs, "suspect", firstSuspect);
  }
  return summary;
}

}  // namespace pellmora
