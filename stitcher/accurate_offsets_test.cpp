/*
 * Checks measurePair on synthetic pairs whose true shift is known. Each case draws one wide
 * picture, cuts two overlapping frames from it at a chosen distance, adds separate noise to each,
 * and compares the measured offsets, the method taken and the reported quality with that distance.
 * A last test gives it two pictures with nothing in common and expects a PairFailure.
 */
#include "stitcher/accurate_offsets.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "stitcher/test_fixtures.h"
#include "stitcher/translation_refinement.h"

namespace pellmora {
namespace {

const cv::Size kFrame(400, 300);  // strip width 140

enum class Surface {
  Textured,
  // A pattern repeating every 20 pixels with a few marks of its own.
  PeriodicWithMarks,
  // A few marks on an even grey, photographed with heavy sensor noise:
  // the noise outweighs the marks in the phase correlation, not in SIFT.
  SparseMarksInNoise,
};

cv::Mat surface(Surface kind, cv::Size size) {
  if (kind == Surface::Textured) return testing::renderTexture(size, 5);
  if (kind == Surface::SparseMarksInNoise) {
    cv::Mat grey(size, CV_8UC3, cv::Scalar(100, 105, 110));
    cv::RNG rng(7);
    // An 800 x 400 picture gets 320000 / 4000 = 80 marks. The fixed seed keeps them the same from
    // run to run.
    for (int i = 0; i < size.area() / 4000; ++i) {
      cv::circle(grey,
                 cv::Point(rng.uniform(0, size.width),
                           rng.uniform(0, size.height)),
                 rng.uniform(4, 9),
                 cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256),
                            rng.uniform(0, 256)),
                 cv::FILLED, cv::LINE_AA);
    }
    return grey;
  }
  cv::Mat tile = testing::renderTexture(cv::Size(20, 20), 6);
  cv::Mat pattern;
  // The extra tile each way covers sizes that are no multiple of 20: 800 x 400 becomes 41 x 21
  // tiles, 820 x 420, and is then cropped.
  cv::repeat(tile, size.height / 20 + 1, size.width / 20 + 1, pattern);
  pattern = pattern(cv::Rect(cv::Point(), size)).clone();
  cv::RNG rng(7);
  for (int i = 0; i < size.area() / 2500; ++i) {
    cv::circle(pattern,
               cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)),
               rng.uniform(3, 6), cv::Scalar(240, 240, 240), cv::FILLED,
               cv::LINE_AA);
  }
  return pattern;
}

// A frame of `content` with sensor noise of `noise` (standard deviation).
cv::Mat photograph(const cv::Mat& content, cv::Point2d corner, double noise,
                   unsigned seed) {
  cv::Mat frame = testing::cutFrameAt(content, corner, kFrame);
  if (noise == 0) return frame;
  // Noise goes below zero, which 8-bit pixels cannot hold, so the sum is made in signed 16 bits.
  // The conversion back clamps: 100 - 110 = -10 becomes 0.
  cv::Mat grain(kFrame, CV_16SC3), noisy;
  cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0, noise);
  frame.convertTo(noisy, CV_16SC3);
  noisy += grain;
  noisy.convertTo(frame, CV_8UC3);
  return frame;
}

struct MeasureCase {
  const char* label;
  Surface surface;
  double noise;
  cv::Point2d corner;  // of the second frame in the first
  PlacementMethod method;
  double tolerance;  // px
};
void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.label; }

class MeasurePair : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasurePair, TakesThePhaseCorrelationWhereItsPeakIsClearAndSiftElsewhere) {
  const MeasureCase& c = GetParam();
  const cv::Mat content = surface(c.surface, cv::Size(800, 400));
  // Leaves room for corners above the first frame: a row of -2.4 is cut at 37.6, still inside the
  // picture.
  const cv::Point2d origin(20, 40);
  const cv::Mat first = photograph(content, origin, c.noise, 1);
  // Another seed than the first frame's: identical grain would be a shared pattern of its own that
  // the correlation could find.
  const cv::Mat second = photograph(content, origin + c.corner, c.noise, 2);
  std::mutex turn;
  std::optional<PairQuality> quality;
  const AccurateOffsets found =
      measurePair(first, second, false, platformMatcher(), turn, quality);
  EXPECT_EQ(placementMethodName(found.method), placementMethodName(c.method));
  const OffsetPair truth = offsetsOfCorner(kFrame, kFrame, c.corner);
  EXPECT_NEAR(found.offsets.x_offset, truth.x_offset, c.tolerance);
  EXPECT_NEAR(found.offsets.y_offset, truth.y_offset, c.tolerance);
  ASSERT_TRUE(quality);
  ASSERT_TRUE(quality->overlapFraction);
  // An x_offset of 2.4, for example, leaves 137.6 of 400 columns shared, a fraction of 0.344.
  EXPECT_NEAR(*quality->overlapFraction, (140 - truth.x_offset) / 400, 1e-3);
  if (c.method == PlacementMethod::PhaseCorrelation) {
    // The phase correlation's evidence, and no search that was not made.
    ASSERT_TRUE(found.phase);
    EXPECT_GE(found.phase->clarity, kClearCoarsePeak);
    EXPECT_EQ(quality->goodMatches, 0);
  } else {
    EXPECT_GE(quality->goodMatches, kMinimumMatches);
  }
}

// The corners are fractional so that whole-pixel answers fail: 262 for 262.4 is off by 0.4, beyond
// the tolerance of 0.1.
INSTANTIATE_TEST_SUITE_P(
    Pairs, MeasurePair,
    ::testing::Values(
        MeasureCase{"textured", Surface::Textured, 0, {262.4, 1.7},
                    PlacementMethod::PhaseCorrelation, 0.1},
        MeasureCase{"periodic_with_marks", Surface::PeriodicWithMarks, 0,
                    {261.3, -2.4}, PlacementMethod::PhaseCorrelation, 0.1},
        MeasureCase{"sparse_marks_in_noise_by_sift",
                    Surface::SparseMarksInNoise, 24, {261.3, -2.4},
                    PlacementMethod::Refined, 0.2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MeasurePair, ThrowsForUnrelatedImages) {
  // Different seeds, 8 and 9, give textures without common content, so no offset would be right.
  const cv::Mat first =
      testing::cutFrameAt(testing::renderTexture(kFrame, 8), {0, 0}, kFrame);
  const cv::Mat second =
      testing::cutFrameAt(testing::renderTexture(kFrame, 9), {0, 0}, kFrame);
  std::mutex turn;
  std::optional<PairQuality> quality;
  EXPECT_THROW(
      measurePair(first, second, false, platformMatcher(), turn, quality),
      PairFailure);
}

}  // namespace
}  // namespace pellmora
