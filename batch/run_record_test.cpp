#include "batch/run_record.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellmora {
namespace {

// The same folder queued twice, with the archive of the first entry starting
// while its stitch has not yet returned (the stitch puts the folder onto the
// archive queue before it ends).
TEST(RunRecord, RepeatedFolderStagesFindTheirOwnEntries) {
  RunRecord run({"C1", "C2", "C1"});
  const std::size_t firstStitch = run.begin(Stage::Stitch, "C1");
  EXPECT_EQ(firstStitch, 0u);
  const std::size_t firstArchive = run.begin(Stage::Archive, "C1");
  EXPECT_EQ(firstArchive, 0u);
  run.end(firstStitch, Stage::Stitch, StageStatus::Succeeded, {}, true);
  EXPECT_EQ(run.finishedCount(), 0u);  // its archive is still running

  // The second stitch of C1 belongs to the third entry, not to the first,
  // whose latest stage (the archive) comes after the stitch.
  EXPECT_EQ(run.begin(Stage::Stitch, "C1"), 2u);
  run.end(2, Stage::Stitch, StageStatus::Skipped, "fewer than two images");
  run.end(firstArchive, Stage::Archive, StageStatus::Succeeded);
  EXPECT_EQ(run.finishedCount(), 2u);

  // Nothing waits for an archive of C1 any more: the third entry was not
  // passed on.
  EXPECT_THROW(run.begin(Stage::Archive, "C1"), std::logic_error);

  const std::vector<FolderRecord> folders = run.folders();
  ASSERT_EQ(folders[0].stages.size(), 2u);
  EXPECT_EQ(folders[0].stages[0].status, StageStatus::Succeeded);
  EXPECT_EQ(folders[0].stages[1].stage, Stage::Archive);
  EXPECT_TRUE(folders[1].stages.empty());
  EXPECT_EQ(folders[2].stages[0].status, StageStatus::Skipped);
}

TEST(RunRecord, InterruptEndsOnlyRunningStages) {
  RunRecord run({"C1", "C2"});
  run.end(run.begin(Stage::Stitch, "C1"), Stage::Stitch, StageStatus::Failed,
          "cannot list folder C1");
  run.begin(Stage::Stitch, "C2");
  run.interruptRunning();
  const std::vector<FolderRecord> folders = run.folders();
  EXPECT_EQ(folders[0].stages[0].status, StageStatus::Failed);
  EXPECT_EQ(folders[1].stages[0].status, StageStatus::Interrupted);
  EXPECT_EQ(run.finishedCount(), 2u);
}

}  // namespace
}  // namespace pellmora
