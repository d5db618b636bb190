/*
 * Runs the whole stitch stage on small temporary core folders and checks its outcome, its printed
 * lines, the files it leaves and whether the folder is passed on. The ".jpg" files hold a single
 * letter, so no pair can be stitched, but the stage still goes through all its steps. The fixture
 * supplies the settings, a recorder for the lines and a queue that stands for the archive stage.
 */
#include "stages/stitch/stitch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/platform/process.h"
#include "common/temporary_file.h"
#include "pipeline/list_display.h"
#include "pipeline/stage_queue.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

class StitchFolder : public testing::Test {
 protected:
  // A core whose ".jpg" files are not images: every pair fails, yet the
  // stitch runs to its end.
  std::string makeCore(const std::vector<std::string>& files) {
    // The folder is called C1 because the stage names its outputs after it: C1.tiff, C1_log.txt
    // and C1_qc.png.
    const fs::path core = root_ / "C1";
    fs::create_directories(core);
    for (const std::string& file : files) std::ofstream(core / file) << "x";
    return core.string();
  }

  OutputSink recorder() {
    return [this](const std::string& line) { lines_.push_back(line); };
  }

  TemporaryFolder folder_;
  // Initialised from folder_, which therefore has to be declared before it.
  const fs::path root_ = folder_.path();
  std::vector<std::string> lines_;
  SharedSettings settings_;
  StageQueue archiveQueue_;
  // Captures the fixture, so the queue shows which folders stitchFolder passed on.
  const PassOn toArchive_ = [this](const std::string& folder) {
    archiveQueue_.put(folder);
  };
};

// "Achive Images" counts as it is when the stitch has ended, not as it was
// when the folder was taken up; a run whose pairs all failed is passed on.
TEST_F(StitchFolder, ArchiveHandOffFollowsTheBoxAtTheEnd) {
  const std::string core = makeCore({"a.jpg", "b.jpg"});
  // The order matters, as both rounds share one queue. The first round ends unchecked and leaves
  // it empty; the second ends checked and puts the folder in.
  for (const bool checkedAtStart : {true, false}) {
    settings_.archiveImages = checkedAtStart;
    const ProgressCallback flipAtTheEnd = [&](int, int progress) {
      // The stage holds the settings by reference and reads archiveImages after the stitch, so a
      // change made at 100 still counts.
      if (progress == 100) settings_.archiveImages = !checkedAtStart;
    };
    const FolderStitch done =
        stitchFolder(core, settings_, flipAtTheEnd, recorder(), toArchive_);
    ASSERT_TRUE(done.stitched);
    // The outcome depends on the output image and the QC picture, not on the pairs, so it is a
    // success although the pair failed.
    EXPECT_EQ(done.outcome.status, StageOutcome::Status::Succeeded);
    EXPECT_FALSE(done.stitched->batch.pairs.at(0).stitched);
    EXPECT_EQ(done.outcome.passedOn, !checkedAtStart);
    EXPECT_EQ(archiveQueue_.empty(), checkedAtStart);
  }
  EXPECT_EQ(archiveQueue_.take(), core);  // the path exactly as given
}

// The seams are judged once, by the stage, and handed on with the pairs:
// every reader (the QC picture, the report, the run page) takes them from
// there.
TEST_F(StitchFolder, HandsOnOneJudgementPerPair) {
  const std::string core = makeCore({"a.jpg", "b.jpg", "c.jpg"});
  const FolderStitch done =
      stitchFolder(core, settings_, nullptr, recorder(), toArchive_);
  ASSERT_TRUE(done.stitched);
  // Three images in a row have two seams, a to b and b to c.
  ASSERT_EQ(done.stitched->judgements.size(), 2u);
  for (const PairJudgement& judgement : done.stitched->judgements) {
    EXPECT_EQ(judgement.verdict, SeamVerdict::Failed);
  }
}

struct SkipCase {
  const char* label;
  std::vector<std::string> files;
  std::string message;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.label; }

// Joins the fixture's helpers with a parameter, so the cases share makeCore and the recorder.
class SkippedFolder : public StitchFolder,
                      public testing::WithParamInterface<SkipCase> {};

// A newcomer whose camera names its files in upper case learns why nothing
// was stitched; a folder without such files keeps the plain message.
TEST_P(SkippedFolder, SaysWhichJpegNamesWereLeftOut) {
  const std::string core = makeCore(GetParam().files);
  const FolderStitch done =
      stitchFolder(core, settings_, nullptr, recorder(), toArchive_);
  EXPECT_EQ(done.outcome.status, StageOutcome::Status::Skipped);
  EXPECT_EQ(done.outcome.message, GetParam().message);
  // The stage returns before it prints the image list and the paths.
  EXPECT_TRUE(lines_.empty());
}

// Counts are grouped by the suffix as written and listed in character-code order, upper case
// first: .JPEG, .Jpg, .jpeg. The opening words depend on the lower-case names: with none it says
// "no .jpg images", with one it says "fewer than two .jpg images". The file named "jpg" has no dot
// and is not counted as an image name at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedFolder,
    testing::Values(
        SkipCase{"nothing_at_all", {}, kTooFewImages},
        SkipCase{"other_files", {"a.tiff", "notes.txt", "jpg"}, kTooFewImages},
        SkipCase{"upper_case_only",
                 {"a.JPG", "b.JPG", "c.JPG"},
                 "no .jpg images (3 .JPG files: only lower-case .jpg names "
                 "are stitched)"},
        SkipCase{"one_jpg_and_others",
                 {"a.jpg", "b.jpeg", "c.Jpg", "d.JPEG", "e.JPEG"},
                 "fewer than two .jpg images (2 .JPEG files, 1 .Jpg file, 1 "
                 ".jpeg file: only lower-case .jpg names are stitched)"}),
    [](const auto& info) { return std::string(info.param.label); });

// The QC picture is written only when asked for, also for a run whose pairs
// all failed, and adds no printed line.
TEST_F(StitchFolder, QcPictureOnlyWhenAskedFor) {
  const std::string core = makeCore({"a.jpg", "b.jpg"});
  const fs::path picture = fs::path(core) / "C1_qc.png";
  // Without the picture first: both rounds use one folder, and a picture from an earlier round
  // would still be there.
  for (const bool asked : {false, true}) {
    settings_.qcPicture = asked;
    lines_.clear();
    const FolderStitch done =
        stitchFolder(core, settings_, nullptr, recorder(), toArchive_);
    ASSERT_TRUE(done.stitched);
    EXPECT_EQ(fs::exists(picture), asked);
    EXPECT_EQ(done.stitched->qcPicturePath, asked ? picture.string() : "");
    EXPECT_EQ(lines_.size(), 3u + 4u);  // the stage's three, the log's four
  }
}

TEST_F(StitchFolder, FewerThanTwoImagesDoNothingAtAll) {
  const std::string core = makeCore({"a.jpg", "b.tiff"});
  // A folder with an image's name does not count, so a.jpg stays the only image, one short of the
  // two needed.
  fs::create_directories(fs::path(core) / "d.jpg");
  bool reported = false;
  const FolderStitch done = stitchFolder(
      core, settings_, [&](int, int) { reported = true; }, recorder(),
      toArchive_);
  EXPECT_EQ(done.outcome.status, StageOutcome::Status::Skipped);
  EXPECT_EQ(done.outcome.message, kTooFewImages);
  EXPECT_FALSE(done.stitched);
  EXPECT_FALSE(reported);
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(archiveQueue_.empty());
  // The log would be the first sign of a stitch that had started.
  EXPECT_FALSE(fs::exists(fs::path(core) / "C1_log.txt"));
}

TEST_F(StitchFolder, StaleTemporaryFilesOfItsOutputsAreRemovedAndNamed) {
  const std::string core = makeCore({"a.jpg", "b.jpg"});
  const long ended = endedProcessId();
  // Builds the temporary name this process would use and swaps in the id of a process that has
  // ended, so the file looks left behind. The search runs from the end because the folder's own
  // path could contain the same text.
  const auto staleFor = [&](const std::string& name) {
    std::string path = temporaryPathFor(core + "/" + name);
    const std::string own = "." + std::to_string(platform::currentProcessId()) + "-";
    path.replace(path.rfind(own), own.size(),
                 "." + std::to_string(ended) + "-");
    std::ofstream(path) << "half";
    return path;
  };
  const std::string tiff = staleFor("C1.tiff");
  const std::string log = staleFor("C1_log.txt");
  // Belongs to an output of another name in the same folder, so the clean-up has to leave it
  // alone.
  const std::string other = staleFor("C2.tiff");
  stitchFolder(core, settings_, {}, recorder(), toArchive_);
  ASSERT_GE(lines_.size(), 2u);
  // The image's leftovers are cleared before the log's, and both before the image list is printed,
  // which fixes the order of these lines.
  EXPECT_EQ(lines_[0],
            "Removed " + tiff + ", left by a stitch that was not finished");
  EXPECT_EQ(lines_[1],
            "Removed " + log + ", left by a stitch that was not finished");
  EXPECT_EQ(lines_[2], listDisplay({core + "/a.jpg", core + "/b.jpg"}));
  EXPECT_FALSE(fs::exists(tiff));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(fs::exists(other));
}

struct FailureCase {
  const char* label;
  // Damages the finished core and returns the path that the exception's message must contain.
  std::function<std::string(const fs::path& core)> spoil;  // the path named
  friend void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class StitchFolderFailure : public StitchFolder,
                            public testing::WithParamInterface<FailureCase> {};

TEST_P(StitchFolderFailure, ThrowsNamingThePathAndDoesNotPassTheFolderOn) {
  const std::string core = makeCore({"a.jpg", "b.jpg"});
  const std::string named = GetParam().spoil(core);
  try {
    stitchFolder(core, settings_, {}, recorder(), toArchive_);
    FAIL() << "expected a failure";
  } catch (const std::exception& failure) {
    EXPECT_NE(std::string(failure.what()).find(named), std::string::npos)
        << failure.what();
  }
  // The folder is passed on as the stage's last step, so an exception on the way leaves the queue
  // empty.
  EXPECT_TRUE(archiveQueue_.empty());
}

// In the second case a folder takes the log's place, so no file can be created under that name.
// The images are intact there, which lets the stage get past its planning before it fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, StitchFolderFailure,
    testing::Values(FailureCase{"FolderVanished",
                                [](const fs::path& core) {
                                  fs::remove_all(core);
                                  return core.string();
                                }},
                    FailureCase{"LogCannotBeCreated",
                                [](const fs::path& core) {
                                  fs::create_directories(core / "C1_log.txt");
                                  return (core / "C1_log.txt").string();
                                }}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
