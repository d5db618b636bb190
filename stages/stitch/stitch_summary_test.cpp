/*
 * Checks the summary of a stitch along both of its routes. The first suite builds a batch of
 * made-up pairs in memory, has judgePairs judge them and compares the verdict, reason, notes and
 * paths, so its expectations also rest on the limits judgePairs applies. The second suite passes a
 * skipped outcome without stitched images; that route lists the folder on disk, so each case first
 * writes its files into a temporary one.
 */
#include "stages/stitch/stitch_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qc/seam_verdict.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// A pair of frames i and i+1: "good", "few" (stitched on few matches) or
// "failed".
PairResult pair(int i, const std::string& kind) {
  // Neighbouring pairs share a frame, as in a real run: pair 1 is f1 and f2, pair 2 is f2 and f3.
  PairResult result;
  result.first = "/c/C1/f" + std::to_string(i) + ".jpg";
  result.second = "/c/C1/f" + std::to_string(i + 1) + ".jpg";
  // A failed pair has names and a failure text but no offsets or quality. The text names the
  // second image, so pair 2 reports f3.jpg.
  if (kind == "failed") {
    result.failure = "cannot read " + result.second + ": empty file";
    return result;
  }
  result.stitched = true;
  result.offsets = OffsetPair{-10, 0};
  PairQuality quality;
  // The match count alone sets "few" apart from "good": 3 must earn the reason few_matches and 80
  // none. The figures below are shared by both kinds, so they have to stay within the limits of
  // judgePairs, or the good pairs would become suspect too.
  quality.goodMatches = kind == "few" ? 3 : 80;
  quality.spreadX = 0.5;
  quality.spreadY = 0.5;
  quality.overlapFraction = 0.3;
  result.quality = quality;
  return result;
}

// `pairs` lists the kinds that pair() understands, in run order. `outputWritten` sets both the
// batch's flag and the stage's outcome.
struct SummaryCase {
  const char* label;
  std::vector<std::string> pairs;
  bool outputWritten;
  CoreVerdict verdict;
  std::string reason;
  std::vector<std::string> notes;
  friend void PrintTo(const SummaryCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class SummaryOfAStitch : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryOfAStitch, GivesTheVerdictItsReasonAndThePairs) {
  const SummaryCase& c = GetParam();
  StitchedImages stitched;
  stitched.plan.outputPath = "/c/C1/C1.tiff";
  stitched.plan.logPath = "/c/C1/C1_log.txt";
  stitched.qcPicturePath = "/c/C1/C1_qc.png";
  for (std::size_t i = 0; i < c.pairs.size(); ++i) {
    // Index 0 becomes pair 1, matching the numbers in the expected notes.
    stitched.batch.pairs.push_back(pair(static_cast<int>(i) + 1, c.pairs[i]));
  }
  stitched.batch.outputWritten = c.outputWritten;
  // Runs once the batch is complete, because the summary matches judgements to pairs by index.
  stitched.judgements = judgePairs(stitched.batch);
  // The failure message here is the very reason the OutputNotWritten case expects.
  const FolderStitch done{
      c.outputWritten ? StageOutcome::succeeded()
                      : StageOutcome::failed("cannot write /c/C1/C1.tiff"),
      stitched};
  // "/c/C1" need not exist: the folder is only listed when there are no stitched images.
  const StitchSummary summary = summarise("/c/C1", done);
  EXPECT_EQ(summary.verdict, c.verdict);
  EXPECT_EQ(summary.reason, c.reason);
  EXPECT_EQ(summary.pairNotes, c.notes);
  EXPECT_EQ(summary.pairs, static_cast<int>(c.pairs.size()));
  // An unwritten output leaves the image path empty, while the log and picture paths are still
  // given.
  EXPECT_EQ(summary.imagePath, c.outputWritten ? "/c/C1/C1.tiff" : "");
  EXPECT_EQ(summary.logPath, "/c/C1/C1_log.txt");
  EXPECT_EQ(summary.qcPicturePath, "/c/C1/C1_qc.png");
}

// One failure among two pairs gives that pair's full text as the reason, and the suspect pair
// shows only in the notes. Two failures give just the count, "2 of 2 pairs failed". In the last
// case the only pair is good, so the failure can come from nothing but the stage's outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryOfAStitch,
    testing::Values(
        SummaryCase{
            "AllGood", {"good", "good"}, true, CoreVerdict::Stitched, "", {}},
        SummaryCase{"OneSuspect",
                    {"good", "few", "good"},
                    true,
                    CoreVerdict::Suspect,
                    "pair 2 of 3: few_matches",
                    {"pair 2 (f2.jpg and f3.jpg) suspect: few_matches"}},
        SummaryCase{"OneFailedBeatsSuspect",
                    {"few", "failed"},
                    true,
                    CoreVerdict::Failed,
                    "pair 2 of 2 failed: cannot read /c/C1/f3.jpg: empty file",
                    {"pair 1 (f1.jpg and f2.jpg) suspect: few_matches",
                     "pair 2 (f2.jpg and f3.jpg) failed: cannot read "
                     "/c/C1/f3.jpg: empty file"}},
        SummaryCase{"SeveralFailed",
                    {"failed", "failed"},
                    true,
                    CoreVerdict::Failed,
                    "2 of 2 pairs failed",
                    {"pair 1 (f1.jpg and f2.jpg) failed: cannot read "
                     "/c/C1/f2.jpg: empty file",
                     "pair 2 (f2.jpg and f3.jpg) failed: cannot read "
                     "/c/C1/f3.jpg: empty file"}},
        SummaryCase{"OutputNotWritten",
                    {"good"},
                    false,
                    CoreVerdict::Failed,
                    "cannot write /c/C1/C1.tiff",
                    {}}),
    [](const auto& info) { return info.param.label; });

// `files` are paths relative to the temporary folder and may name subfolders.
struct PassedOverCase {
  const char* label;
  std::vector<std::string> files;
  std::string skipped;  // the stage's reason for passing it over
  CoreVerdict verdict;
  std::string reason;
  friend void PrintTo(const PassedOverCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class SummaryOfAFolderPassedOver
    : public testing::TestWithParam<PassedOverCase> {};

TEST_P(SummaryOfAFolderPassedOver, SaysWhatTheFolderHolds) {
  const TemporaryFolder temporary;
  for (const std::string& file : GetParam().files) {
    // An output stream does not create missing folders, so "A1/S1/e1.jpg" needs A1/S1 made first.
    // For a plain name the parent is the temporary folder itself, and nothing is created.
    fs::create_directories((temporary.path() / file).parent_path());
    std::ofstream(temporary.path() / file) << "x";
  }
  // The missing stitch, not the skipped status, is what leads to the listing of the folder.
  const StitchSummary summary =
      summarise(temporary.path().string(),
                {StageOutcome::skipped(GetParam().skipped), std::nullopt});
  EXPECT_EQ(summary.verdict, GetParam().verdict);
  EXPECT_EQ(summary.reason, GetParam().reason);
}

// "Empty" and "OneImage" get the same stage message, but only the empty folder has it replaced.
// "UpperCaseNames" shows that a detailed message comes through unchanged. Images one level down
// may belong to cores or to the stacks of one core, so that reason names both; images two levels
// down settle it as core folders.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryOfAFolderPassedOver,
    testing::Values(
        PassedOverCase{
            "Empty", {}, kTooFewImages, CoreVerdict::Failed, "no .jpg images"},
        PassedOverCase{"OneImage",
                       {"a.jpg"},
                       kTooFewImages,
                       CoreVerdict::Failed,
                       kTooFewImages},
        PassedOverCase{"UpperCaseNames",
                       {"a.JPG"},
                       "no .jpg images (1 .JPG file: ...)",
                       CoreVerdict::Failed,
                       "no .jpg images (1 .JPG file: ...)"},
        PassedOverCase{"FolderOfFlatCores",
                       {"A1/f1.jpg", "A2/f1.jpg"},
                       kTooFewImages,
                       CoreVerdict::NothingToDo,
                       "this folder holds core folders or stack folders"},
        PassedOverCase{"FolderOfStackCores",
                       {"A1/S1/e1.jpg", "A2/S1/e1.jpg"},
                       kTooFewImages,
                       CoreVerdict::NothingToDo,
                       "this folder holds core folders"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
