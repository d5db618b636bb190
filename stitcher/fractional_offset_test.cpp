/*
 * Checks the median, the scaling of matched displacements and the rounding to thousandths against
 * values worked out by hand. The matches are built from chosen points and shifts, so no image or
 * feature detector is involved. The median and rounding checks are table-driven, with one test per
 * row.
 */
#include "stitcher/fractional_offset.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pellmora {
namespace {

struct MedianCase {
  const char* label;
  std::vector<double> values;
  double median;
};
void PrintTo(const MedianCase& c, std::ostream* os) { *os << c.label; }

class FractionalMedian : public ::testing::TestWithParam<MedianCase> {};

TEST_P(FractionalMedian, KeepsTheFraction) {
  EXPECT_DOUBLE_EQ(fractionalMedian(GetParam().values), GetParam().median);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FractionalMedian,
    ::testing::Values(
        MedianCase{"single", {3.75}, 3.75},
        MedianCase{"odd_unsorted", {9.0, 1.5, 2.5}, 2.5},
        MedianCase{"even_mean_of_middle", {3, 5, 8, 10}, 6.5},
        MedianCase{"negative_half", {-0.25, -0.75}, -0.5},
        MedianCase{"outliers_ignored", {1.2, 1.3, 1.25, 90.0, -40.0}, 1.25}),
    [](const auto& info) { return std::string(info.param.label); });

// Keypoints at `first` positions in the first strip matched one to one to
// the same positions moved by `shift` in the second.
struct MatchedKeypoints {
  std::vector<cv::KeyPoint> first, second;
  std::vector<cv::DMatch> matches;
};
// `shifts` must be at least as long as `points`, since it is indexed by the same counter.
MatchedKeypoints matchedWithShift(const std::vector<cv::Point2f>& points,
                                  const std::vector<cv::Point2f>& shifts) {
  MatchedKeypoints m;
  for (size_t i = 0; i < points.size(); ++i) {
    m.first.emplace_back(points[i], 1.0f);
    // Subtracting the shift makes first minus second equal to it, the sign
    // `fractionalOffsetFromMatches` uses: 10 − (10 − 3.25) = 3.25.
    m.second.emplace_back(points[i] - shifts[i], 1.0f);
    m.matches.emplace_back(static_cast<int>(i), static_cast<int>(i), 0.0f);
  }
  return m;
}

TEST(FractionalOffset, ScalesTheMedianDisplacementWithoutTruncating) {
  // Half-size displacements 3.25, 3.5 and 40 (an outlier) across, −0.75
  // down: full-size offsets 7.0 and −1.5, where the engine's truncated
  // median would give 6.0 and 0.0.
  const MatchedKeypoints m =
      matchedWithShift({{10, 10}, {50, 20}, {90, 30}},
                       {{3.25f, -0.75f}, {3.5f, -0.75f}, {40.0f, -0.75f}});
  const OffsetPair offsets =
      fractionalOffsetFromMatches(m.matches, m.first, m.second);
  EXPECT_DOUBLE_EQ(offsets.x_offset, 7.0);
  EXPECT_DOUBLE_EQ(offsets.y_offset, -1.5);
  // Without matches there is no median to take, so the function must throw before it reaches
  // `fractionalMedian`.
  EXPECT_THROW(fractionalOffsetFromMatches({}, m.first, m.second), PairFailure);
}

struct RoundCase {
  const char* label;
  double value;
  double rounded;
};
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.label; }

class Thousandths : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Thousandths, RoundToTheNearestThousandth) {
  // The negated value goes in as y, so each row also checks that rounding is symmetric about zero.
  const OffsetPair rounded =
      toThousandths(OffsetPair{GetParam().value, -GetParam().value});
  EXPECT_DOUBLE_EQ(rounded.x_offset, GetParam().rounded);
  EXPECT_DOUBLE_EQ(rounded.y_offset, -GetParam().rounded);
  // EXPECT_DOUBLE_EQ treats −0.0 and 0.0 as equal, so the sign bit needs its own check. The row
  // with 0.0004 exercises it through y, which is −0.0004.
  EXPECT_FALSE(std::signbit(rounded.x_offset) && rounded.x_offset == 0.0);
  EXPECT_FALSE(std::signbit(rounded.y_offset) && rounded.y_offset == 0.0);
}

TEST(Thousandths, ClearSumsOfRoundedOffsets) {
  const cv::Point2d sum(1955.314 + 1948.722, -3.501 + 2.087);
  const cv::Point2d rounded = toThousandths(sum);
  // Exact equality is intended: a whole number divided by 1000 gives the double nearest to the
  // decimal, the same one the literal stands for.
  EXPECT_EQ(rounded.x, 3904.036);
  EXPECT_EQ(rounded.y, -1.414);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Thousandths,
    ::testing::Values(RoundCase{"down", 7.12349, 7.123},
                      RoundCase{"up", 7.1236, 7.124},
                      RoundCase{"whole", 24.0, 24.0},
                      RoundCase{"tiny_is_plain_zero", 0.0004, 0.0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
