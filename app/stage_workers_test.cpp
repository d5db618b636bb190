// The window's stage workers, end to end on a tiny core: the buttons' queues
// are drained by the workers, each stage hands the folder on, and the stitch
// reports its progress to the gauge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/gui_testing/gui_support.h"
#include "stitcher/test_fixtures.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::click;
using testing_support::press;

class StageWorkersTest : public testing_support::MainWindowTest {
 protected:
  // Two overlapping views of one textured surface: a core the stitch joins.
  std::string makeCore() {
    const fs::path core = makeFolder("Core");
    const cv::Mat surface = testing::renderTexture(cv::Size(520, 240), 7);
    cv::imwrite((core / "a.jpg").string(), surface(cv::Rect(0, 0, 320, 240)));
    cv::imwrite((core / "b.jpg").string(), surface(cv::Rect(200, 0, 320, 240)));
    return core.string();
  }
};

TEST_F(StageWorkersTest, StitchThenArchiveMoveTheGaugeToTheEnd) {
  rebuild("[General]\nBrowsePath = " + browse_.string() +
              "\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n",
          StageWorkers::Start);
  const std::string core = makeCore();
  window_->listFolders({core}, window_->cont->GetCount());
  click(window_->stackImages, false);
  press(window_->myPanel, "Start Processing");
  ASSERT_TRUE(waitForLineStarting("WARNING: Folder not archived."));
  EXPECT_EQ(window_->progressGauge->GetValue(), 100);
  EXPECT_TRUE(fs::exists(fs::path(core) / "Core.tiff"));
}

TEST_F(StageWorkersTest, StackFailureIsPrintedAndTheWindowGoesOn) {
  rebuild(defaultConfig(), StageWorkers::Start);  // no Zerene section
  const std::string core = makeCore();
  fs::create_directories(fs::path(core) / "S1");
  std::ofstream(fs::path(core) / "S1" / "e1.jpg") << "x";
  window_->listFolders({core}, window_->cont->GetCount());
  press(window_->myPanel, "Start Processing");
  ASSERT_TRUE(waitForLineStarting("Stack failed on " + core));
  EXPECT_FALSE(fs::exists(fs::path(core) / "Core.tiff"));
}

TEST_F(StageWorkersTest, ScanReportsEveryListedFolder) {
  rebuild(defaultConfig(), StageWorkers::Start);
  const std::string core = makeCore();
  fs::create_directories(fs::path(core) / "S1");
  window_->listFolders({core}, window_->cont->GetCount());
  press(window_->myPanel, "Scan for Problems");
  ASSERT_TRUE(waitForLineStarting("Scanning for problems in: " + core));
}

}  // namespace
}  // namespace pellmora
