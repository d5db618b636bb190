// The window's stage workers, end to end on a tiny core: the buttons' queues
// are drained by the workers, each stage hands the folder on, and the stitch
// reports its progress to the gauge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/gui_testing/gui_support.h"
#include "common/path_text.h"
#include "stitcher/test_fixtures.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::click;
using testing_support::press;

class StageWorkersTest : public testing_support::MainWindowTest {
 protected:
  // Two overlapping views of one textured surface: a core the stitch joins.
  std::string makeCore(const std::string& name = "Core") {
    const std::string core = makeFolder(name);
    const cv::Mat surface = testing::renderTexture(cv::Size(520, 240), 7);
    writeJpeg(core, "a.jpg", surface(cv::Rect(0, 0, 320, 240)));
    writeJpeg(core, "b.jpg", surface(cv::Rect(200, 0, 320, 240)));
    return core;
  }

  // Encoded in memory: a file name of any letters opens on every system.
  static void writeJpeg(const std::string& folder, const std::string& name,
                        const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(cv::imencode(".jpg", image, bytes));
    std::ofstream(pathFromUtf8(folder) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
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

// Folder names as a chooser may return them, with letters of other scripts
// than the system's code page: the stitch finds the images and writes
// <name>.tiff beside them.
TEST_F(StageWorkersTest, FolderNamedInOtherLettersIsStitched) {
  rebuild("[General]\nBrowsePath = " + browse_.string() +
              "\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n",
          StageWorkers::Start);
  const std::vector<std::string> names = {"Kern Ø-12 déjà vu",
                                          "コア 7"};
  std::vector<std::string> cores;
  for (const std::string& name : names) cores.push_back(makeCore(name));
  window_->listFolders(cores, 0);
  click(window_->stackImages, false);
  press(window_->myPanel, "Start Processing");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Written under a temporary name and renamed: once there, it is whole.
    const fs::path tiff = pathFromUtf8(cores[i]) / pathFromUtf8(names[i] + ".tiff");
    EXPECT_TRUE(testing_support::runEventsUntil([&] { return fs::exists(tiff); }))
        << cores[i];
  }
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
