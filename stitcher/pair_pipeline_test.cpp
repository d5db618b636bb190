/*
 * Runs PairPipeline over small files in a temporary folder, with a stand-alone lambda as the
 * measurement, and checks what takeImage and takePair hand back. Each image carries its index in
 * its pixels, so the lambda can tell which pair it was given and return both indices as the
 * offsets. The parameterized test takes the images in order and then the pairs; the last test
 * takes one image and lets the pipeline go.
 */
#include "stitcher/pair_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "image/image_file.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

// A run of small images, each told apart by its blue value (its index);
// the images at `unreadable` are files that are not images.
std::vector<std::string> writeRun(const TemporaryFolder& dir, int count,
                                  const std::vector<int>& unreadable) {
  std::vector<cv::Mat> images;
  for (int i = 0; i < count; ++i) {
    // The constructor takes rows before columns, so each image is 80 wide and 60 high. The index
    // has to stay below 256 to fit the 8-bit channel.
    images.emplace_back(60, 80, CV_8UC3, cv::Scalar(i, 0, 0));
  }
  std::vector<std::string> paths = testing::writeImages(dir, images);
  // The valid file is overwritten, so the path exists but its content does not decode.
  for (const int i : unreadable) std::ofstream(paths[i]) << "not an image";
  return paths;
}

int indexOf(const cv::Mat& image) { return image.at<cv::Vec3b>(0, 0)[0]; }

struct PipelineCase {
  const char* label;
  int count;
  std::vector<int> unreadable;
  int throwingPair;  // the pair whose measurement throws; -1: none
  bool rotate;
};
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.label; }

class PairPipelineRun : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(PairPipelineRun, MeasuresEveryReadablePairOnceBetweenItsOwnImages) {
  const PipelineCase& c = GetParam();
  const TemporaryFolder dir;
  const std::vector<std::string> paths = writeRun(dir, c.count, c.unreadable);
  // Counted by the index of a pair's first image; atomic, so that calls from several threads would
  // still add up.
  std::vector<std::atomic<int>> calls(c.count);
  PairPipeline pipeline(
      paths, c.rotate,
      [&](const cv::Mat& first, const cv::Mat& second,
          std::optional<PairQuality>& quality) {
        const int pair = indexOf(first);
        ++calls[pair];
        quality = PairQuality();
        quality->goodMatches = pair;
        // Thrown after the quality is filled in, which lets the test check that the figures
        // outlive a failed measurement.
        if (pair == c.throwingPair) throw PairFailure("no clear peak");
        // Pair 3 must give the offsets (3, 4); swapped or mismatched images would give other
        // numbers.
        return AccurateOffsets{{static_cast<double>(pair),
                                static_cast<double>(indexOf(second))},
                               PlacementMethod::PhaseCorrelation,
                               std::nullopt};
      });
  const auto unreadable = [&](int i) {
    return std::count(c.unreadable.begin(), c.unreadable.end(), i) > 0;
  };
  for (int i = 0; i < c.count; ++i) {
    const DecodedImage image = pipeline.takeImage(i);
    ASSERT_EQ(image.image.empty(), unreadable(i)) << i;
    if (unreadable(i)) {
      EXPECT_NE(image.problem.find(paths[i]), std::string::npos) << i;
      continue;
    }
    EXPECT_TRUE(testing::sameImage(image.image, readImage(paths[i], c.rotate)))
        << i;
    EXPECT_EQ(image.image.cols, c.rotate ? 60 : 80);
  }
  for (int pair = 0; pair + 1 < c.count; ++pair) {
    const PairMeasurement measured = pipeline.takePair(pair);
    // One unreadable image spoils both pairs it belongs to: with images 0 and 4 of 8 unreadable,
    // pairs 0, 3 and 4 fail.
    if (unreadable(pair) || unreadable(pair + 1)) {
      EXPECT_FALSE(measured.offsets) << pair;
      EXPECT_NE(measured.failure.find("cannot read"), std::string::npos);
      EXPECT_EQ(calls[pair], 0) << pair;
      continue;
    }
    EXPECT_EQ(calls[pair], 1) << pair;
    ASSERT_TRUE(measured.quality) << pair;
    EXPECT_EQ(measured.quality->goodMatches, pair);
    if (pair == c.throwingPair) {
      EXPECT_FALSE(measured.offsets);
      EXPECT_EQ(measured.failure, "no clear peak");
      continue;
    }
    ASSERT_TRUE(measured.offsets) << pair;
    EXPECT_EQ(measured.offsets->offsets.x_offset, pair);
    EXPECT_EQ(measured.offsets->offsets.y_offset, pair + 1);
  }
}

// The run of one image has no pair, so its case checks takeImage alone.
INSTANTIATE_TEST_SUITE_P(
    Runs, PairPipelineRun,
    ::testing::Values(PipelineCase{"long_run", 30, {}, -1, false},
                      PipelineCase{"rotated", 5, {}, -1, true},
                      PipelineCase{"unreadable_images", 8, {0, 4}, -1, false},
                      PipelineCase{"failed_measurement", 4, {}, 1, false},
                      PipelineCase{"one_image", 1, {}, -1, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PairPipeline, EndsWithoutWaitingForWorkNobodyTook) {
  const TemporaryFolder dir;
  const std::vector<std::string> paths = writeRun(dir, 40, {});
  PairPipeline pipeline(paths, false,
                        [](const cv::Mat&, const cv::Mat&,
                           std::optional<PairQuality>&) {
                          return AccurateOffsets();
                        });
  // The pipeline is destroyed at the end of this scope with 39 images and all its pairs untaken; a
  // destructor that waited for a taker would hang the test.
  EXPECT_FALSE(pipeline.takeImage(0).image.empty());
}

}  // namespace
}  // namespace pellmora
