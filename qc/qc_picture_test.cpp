#include "qc/qc_picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "qc/seam_layout.h"
#include "stitcher/test_fixtures.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

using testing::FramePosition;

const cv::Size kFrame(480, 320);

struct CoreCase {
  const char* label;
  bool standing;  // frames stored a quarter turn clockwise, stitched turned
  int damaged;    // index of a frame replaced by bytes that are no image; -1
  bool accurate;  // placed in the accurate mode
  int seams;      // pairs whose second image is placed after another
};
void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.label; }

class QcSeamViews : public ::testing::TestWithParam<CoreCase> {};

// Each seam view is exactly the block of the output image around the seam,
// though the picture decodes only parts of the JPEG files, and turns them
// for a vertical core as the engine does. A pair of the accurate mode that
// failed and was placed at the usual step is shown as well.
TEST_P(QcSeamViews, ShowTheOutputImagePixelForPixel) {
  const CoreCase& c = GetParam();
  const std::vector<FramePosition> at = {
      {0, 12}, {322, 16}, {630, 10}, {946, 14}, {1262, 12}};
  const cv::Mat texture = testing::renderTexture({1262 + 480, 340}, 5);
  TemporaryFolder folder;
  const auto file = [&folder](const std::string& name) {
    return (folder.path() / name).string();
  };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < at.size(); ++i) {
    paths.push_back(file("f" + std::to_string(i) + ".jpg"));
    if (static_cast<int>(i) == c.damaged) {
      std::ofstream(paths.back()) << "no image here";
      continue;
    }
    cv::Mat frame =
        texture(cv::Rect(cv::Point(at[i].column, at[i].row), kFrame)).clone();
    if (c.standing) cv::rotate(frame, frame, cv::ROTATE_90_CLOCKWISE);
    ASSERT_TRUE(
        cv::imwrite(paths.back(), frame, {cv::IMWRITE_JPEG_QUALITY, 93}));
  }
  Stitcher stitcher([](const std::string&) {},
                    {.placement = c.accurate ? PlacementMode::Accurate
                                             : PlacementMode::Default});
  const BatchResult batch = stitcher.stitchFileList(
      paths, file("out.tiff"), file("log.txt"), nullptr, false, "", c.standing);
  const cv::Mat output = cv::imread(file("out.tiff"), cv::IMREAD_COLOR);
  ASSERT_FALSE(output.empty());

  const QcCore core{"C1", &batch, judgePairs(batch), c.standing};
  const std::vector<cv::Mat> views = seamViews(core);
  ASSERT_EQ(views.size(), batch.pairs.size());
  int shown = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const PairResult& pair = batch.pairs[i];
    const auto second = placementOf(batch.placements, pair.second);
    if (!second || *second == 0) {
      EXPECT_TRUE(views[i].empty()) << "pair " << i;
      continue;
    }
    const cv::Rect block = seamBlock(batch.placements, *second, kSeamBlockSize);
    ASSERT_EQ(views[i].size(), block.size()) << "pair " << i;
    EXPECT_TRUE(testing::sameImage(views[i], output(block))) << "pair " << i;
    ++shown;
  }
  EXPECT_EQ(shown, c.seams);

  const cv::Mat picture = renderQcPicture(core);
  EXPECT_EQ(picture.cols, 2350);
  const std::string path = qcPicturePath(file("C1.tiff"));
  EXPECT_EQ(path, file("C1_qc.png"));
  writeQcPicture(path, core);
  EXPECT_TRUE(testing::sameImage(cv::imread(path), picture));
}

INSTANTIATE_TEST_SUITE_P(
    Cores, QcSeamViews,
    ::testing::Values(CoreCase{"lying", false, -1, false, 4},
                      CoreCase{"standing", true, -1, false, 4},
                      CoreCase{"damaged_middle_image", false, 2, false, 3},
                      CoreCase{"damaged_middle_image_accurate", false, 2, true,
                               3}),
    [](const auto& info) { return std::string(info.param.label); });

// A core of two frames is drawn as wide as the picture, not at the height
// of a long core's lines.
TEST(QcPicture, AShortCoreFillsTheOverviewsWidth) {
  const cv::Mat texture = testing::renderTexture({322 + 480, 340}, 5);
  TemporaryFolder folder;
  const auto file = [&folder](const std::string& name) {
    return (folder.path() / name).string();
  };
  const std::vector<std::string> paths = {file("a.jpg"), file("b.jpg")};
  ASSERT_TRUE(cv::imwrite(paths[0], texture(cv::Rect({0, 12}, kFrame))));
  ASSERT_TRUE(cv::imwrite(paths[1], texture(cv::Rect({322, 16}, kFrame))));
  Stitcher stitcher([](const std::string&) {});
  const BatchResult batch = stitcher.stitchFileList(
      paths, file("out.tiff"), file("log.txt"), nullptr, false, "", false);
  ASSERT_TRUE(batch.pairs.at(0).stitched);
  const cv::Mat picture =
      renderQcPicture({"C1", &batch, judgePairs(batch), false});
  // Below the heading and the seam numbers, a row through the core.
  const cv::Mat row = picture.row(200);
  int core = 0;
  for (int x = 0; x < row.cols; ++x) {
    core += row.at<cv::Vec3b>(0, x) != cv::Vec3b(32, 32, 32);
  }
  EXPECT_GT(core, row.cols * 9 / 10);
}

TEST(QcPicture, UnwritablePathThrowsNamingIt) {
  BatchResult batch;
  const QcCore core{"C1", &batch, {}, false};
  try {
    writeQcPicture("/nonexistent/folder/C1_qc.png", core);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/folder/C1_qc.png"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace pellmora
