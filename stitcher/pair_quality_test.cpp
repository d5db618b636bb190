/*
 * Checks the spread, keypoint and overlap figures on small inputs whose results can be worked out
 * by hand. The spread is tested first on bare values, then through pairQuality, where
 * displacements come from matched keypoints and are doubled to full-size pixels. The overlap
 * fraction is tested apart, since pairQuality leaves it unset.
 */
#include "stitcher/pair_quality.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

struct SpreadCase {
  const char* label;
  std::vector<float> values;
  double deviation;
};
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.label; }

class MedianAbsoluteDeviation : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(MedianAbsoluteDeviation, IgnoresAMinorityOfStrays) {
  EXPECT_DOUBLE_EQ(medianAbsoluteDeviation(GetParam().values),
                   GetParam().deviation);
}

// In "even" the median of 1, 2, 4, 8 is 3 and the deviations 2, 1, 1, 5 have the median 1.5, so
// both steps average the middle two.
INSTANTIATE_TEST_SUITE_P(
    Cases, MedianAbsoluteDeviation,
    ::testing::Values(SpreadCase{"one_value", {7.5f}, 0.0},
                      SpreadCase{"all_agree", {3, 3, 3, 3}, 0.0},
                      SpreadCase{"odd", {1, 2, 3, 4, 100}, 1.0},
                      SpreadCase{"even", {1, 2, 4, 8}, 1.5},
                      SpreadCase{
                          "two_strays_of_five", {-90, 5, 5, 6, 400}, 1.0},
                      SpreadCase{"negative", {-10, -12, -11}, 1.0}),
    [](const auto& info) { return std::string(info.param.label); });

cv::KeyPoint at(float x, float y) { return cv::KeyPoint(x, y, 1.0f); }

TEST(PairQuality, SpreadsAreInFullSizePixels) {
  // Half-size displacements (x, y): (10, 1), (10.5, 1), (11, 1), (30, 9).
  const std::vector<cv::KeyPoint> first = {at(20, 5), at(20.5f, 6), at(21, 7),
                                           at(40, 15), at(99, 99)};
  const std::vector<cv::KeyPoint> second = {at(10, 4), at(10, 5), at(10, 6),
                                            at(10, 6)};
  // The keypoint at (99, 99) has no match: it counts in keypoints1 but adds no displacement.
  const std::vector<cv::DMatch> matches = {
      {0, 0, 1.0f}, {1, 1, 1.0f}, {2, 2, 1.0f}, {3, 3, 1.0f}};
  const PairQuality q = pairQuality(matches, first, second);
  EXPECT_EQ(q.keypoints1, 5);
  EXPECT_EQ(q.keypoints2, 4);
  EXPECT_EQ(q.goodMatches, 4);
  // x: median 10.75, deviations 0.75 0.25 0.25 19.25, MAD 0.5, × 2.
  EXPECT_DOUBLE_EQ(q.spreadX.value(), 1.0);
  EXPECT_DOUBLE_EQ(q.spreadY.value(), 0.0);
  EXPECT_FALSE(q.overlapFraction);
}

TEST(PairQuality, NoGoodMatchLeavesNoSpread) {
  const PairQuality q = pairQuality({}, {at(1, 1)}, {at(2, 2), at(3, 3)});
  EXPECT_EQ(q.goodMatches, 0);
  EXPECT_EQ(q.keypoints2, 2);
  EXPECT_FALSE(q.spreadX);
  EXPECT_FALSE(q.spreadY);
}

TEST(ImpliedOverlap, IsTheStripLessTheOffsetOverTheWidth) {
  EXPECT_DOUBLE_EQ(impliedOverlapFraction(350, 1000, {0.0, 4.0}), 0.35);
  // A negative x offset widens the overlap: (350 + 188) / 1000 = 0.538.
  EXPECT_DOUBLE_EQ(impliedOverlapFraction(350, 1000, {-188.0, 0.0}), 0.538);
  EXPECT_DOUBLE_EQ(impliedOverlapFraction(350, 1000, {100.0, 0.0}), 0.25);
}

}  // namespace
}  // namespace pellmora
