/*
 * Checks the offset measurement's building blocks one by one, from strip widths and mask bands to
 * the ratio test, medians and matching. The arithmetic steps run as parameterised tables whose
 * rows sit on rounding or truncation edges. The matcher tests build random descriptors with
 * noisyCopies and compare goodMatches, which searches in blocks, with goodMatchesInOneSearch,
 * which hands all queries to one library matcher. The last test compares filtering unmasked SIFT
 * features with detecting under the mask.
 */
#include "stitcher/offset_estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

struct WidthCase {
  const char* label;
  int secondWidth;
  int strip;
};
// GoogleTest finds PrintTo by argument-dependent lookup and prints the label for a failing case
// instead of the raw bytes of the struct. The other case types below do the same.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.label; }

class StripWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StripWidth, TruncatesTheDoubleProduct) {
  EXPECT_EQ(stripWidth(GetParam().secondWidth), GetParam().strip);
}

// The expected strips correspond to a fraction of 0.35. In double precision 1400 × 0.35 falls just
// short of 490 and truncates to 489, so rounding, or adding a small tolerance, would fail here.
// Width 2 gives 0.7 and so no columns, the width that firstStrip and secondStrip refuse.
INSTANTIATE_TEST_SUITE_P(
    Widths, StripWidth,
    ::testing::Values(WidthCase{"w1000", 1000, 350},
                      WidthCase{"w1400_just_below_490", 1400, 489},
                      WidthCase{"w2800", 2800, 979},
                      WidthCase{"w2_no_columns", 2, 0}, WidthCase{"w3", 3, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OverlapStrips, FirstStripIsTheWholeImageWhenNarrower) {
  const cv::Mat first(10, 30, CV_8UC3), second(10, 100, CV_8UC3);
  const int k = stripWidth(second.cols);
  ASSERT_EQ(k, 35);
  // The start column is max(0, 30 - 35) = 0, so the strip keeps all 30 columns and is narrower
  // than k.
  EXPECT_EQ(firstStrip(first, k).cols, 30);
  EXPECT_EQ(secondStrip(second, k).cols, 35);
  const cv::Mat wide(10, 50, CV_8UC3);
  // The strip starts at column 50 - 35 = 15. Equal data pointers show that it is a view into the
  // image and not a copy.
  EXPECT_EQ(firstStrip(wide, k).data, wide.col(15).data);
  EXPECT_THROW(secondStrip(second, 0), PairFailure);
}

struct BandCase {
  const char* label;
  int rows;
  int first;
  int last;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.label; }

class MaskBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(MaskBand, RoundsAQuarterHalfToEven) {
  const RowBand band = maskBand(GetParam().rows);
  EXPECT_EQ(band.first, GetParam().first);
  EXPECT_EQ(band.last, GetParam().last);
  // The mask itself opens exactly those rows.
  const cv::Mat mask =
      featureMask(cv::Size(8, GetParam().rows), cv::Size(8, GetParam().rows));
  // Each row is eight columns wide, so it must count eight open pixels inside the band and none
  // outside. This catches an end row taken as exclusive, since band.last is inclusive.
  for (int row = 0; row < mask.rows; ++row) {
    const bool open = row >= GetParam().first && row <= GetParam().last;
    EXPECT_EQ(cv::countNonZero(mask.row(row)), open ? 8 : 0) << "row " << row;
  }
}

// A quarter of 402 is 100.5, which goes down to the even 100, while a quarter of 406 is 101.5 and
// goes up to the even 102. Rounding halves upward would break the first case and truncating would
// break the second. For 403, 100.75 rounds to 101 and the last row is 403 - 101 - 1 = 301.
INSTANTIATE_TEST_SUITE_P(
    Heights, MaskBand,
    ::testing::Values(BandCase{"h400", 400, 100, 299},
                      BandCase{"h402_half_down", 402, 100, 301},
                      BandCase{"h406_half_up", 406, 102, 303},
                      BandCase{"h403", 403, 101, 301}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FeatureMask, LargerSecondStripIsMaskedOutsideTheFirstStripsMask) {
  // First grey strip 403 rows by 20 columns; second strip taller and wider.
  const cv::Mat mask = featureMask(cv::Size(20, 403), cv::Size(30, 420));
  ASSERT_EQ(mask.size(), cv::Size(30, 420));
  // The band of 403 rows is 101 to 301, which is 201 rows. The rectangle being full and the whole
  // mask having the same count together prove that nothing outside the rectangle is open.
  EXPECT_EQ(cv::countNonZero(mask(cv::Rect(0, 101, 20, 201))), 20 * 201);
  EXPECT_EQ(cv::countNonZero(mask), 20 * 201);
  // A shorter second strip (400 rows) keeps the band of the first strip.
  const cv::Mat shorter = featureMask(cv::Size(20, 403), cv::Size(20, 400));
  // A band computed from the 400 rows of the target would be 100 to 299. Row 100 closed and row
  // 301 open show that the first strip's height decides.
  EXPECT_EQ(cv::countNonZero(shorter.row(100)), 0);
  EXPECT_EQ(cv::countNonZero(shorter.row(101)), 20);
  EXPECT_EQ(cv::countNonZero(shorter.row(301)), 20);
  EXPECT_EQ(cv::countNonZero(shorter.row(302)), 0);
}

struct RatioCase {
  const char* label;
  float nearest;
  float second;
  bool good;
};
void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.label; }

class RatioTest : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioTest, ComparesInDoublePrecisionStrictly) {
  EXPECT_EQ(isGoodMatch(GetParam().nearest, GetParam().second),
            GetParam().good);
}

// Equality must be rejected, which also covers two zero distances, as 0 < 0 is false.
INSTANTIATE_TEST_SUITE_P(
    Distances, RatioTest,
    ::testing::Values(
        RatioCase{"equal_to_seven_tenths", 7.0f, 10.0f, false},
        RatioCase{"equal_distances", 5.0f, 5.0f, false},
        RatioCase{"clearly_below", 1.0f, 10.0f, true},
        // 0.7 × 346.601806640625 is 242.6212646484375 in double precision,
        // just above the nearest distance; in single precision it is equal.
        RatioCase{"double_product_just_above", 242.62126f, 346.60181f, true},
        RatioCase{"zero_distances", 0.0f, 0.0f, false}),
    [](const auto& info) { return std::string(info.param.label); });

struct MedianCase {
  const char* label;
  std::vector<float> values;
  double offset;
};
void PrintTo(const MedianCase& c, std::ostream* os) { *os << c.label; }

class Median : public ::testing::TestWithParam<MedianCase> {};

// The expected offsets correspond to a scale factor of 0.5, so the truncated median is doubled:
// 10, 3, 8 and 5 have the median 6.5, which becomes 6 and then 12. Truncation goes toward zero, so
// -3.5 gives -3 and then -6, where a floor would give -8.
TEST_P(Median, TruncatesTheSinglePrecisionMedian) {
  const double offset =
      fullSizeOffset(singlePrecisionMedian(GetParam().values));
  EXPECT_EQ(offset, GetParam().offset);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check. The median -0.5
  // passes through an integer, which has no negative zero; std::trunc would keep the sign.
  EXPECT_FALSE(std::signbit(offset) && offset == 0.0) << "negative zero";
}

INSTANTIATE_TEST_SUITE_P(
    Values, Median,
    ::testing::Values(
        MedianCase{"even_6_5", {10.0f, 3.0f, 8.0f, 5.0f}, 12.0},
        MedianCase{"odd_2_5", {9.0f, 1.5f, 2.5f}, 4.0},
        MedianCase{"negative_even", {-3.0f, -7.0f}, -10.0},
        MedianCase{"single", {-3.5f}, -6.0},
        MedianCase{"minus_half_is_zero", {-1.0f, 0.0f}, 0.0},
        // 3.9999998f + 4.0f rounds to 8.0f; a double mean would give 3.
        MedianCase{"single_precision_sum",
                   {std::nextafter(4.0f, 0.0f), 4.0f, 1.0f, 9.0f},
                   8.0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OffsetFromMatches, UsesQueryAndTrainKeypointsAndFailsWithoutMatches) {
  const std::vector<cv::KeyPoint> first = {{cv::Point2f(30, 12), 1},
                                           {cv::Point2f(31, 14), 1}};
  const std::vector<cv::KeyPoint> second = {{cv::Point2f(1, 15), 1},
                                            {cv::Point2f(20, 9), 1}};
  // Query 0 ↔ train 1: (10, 3); query 1 ↔ train 0: (30, −1).
  const OffsetPair offsets = offsetFromMatches(
      {cv::DMatch(0, 1, 1.0f), cv::DMatch(1, 0, 1.0f)}, first, second);
  // The x median of 10 and 30 is 20, and the y median of 3 and -1 is 1; both are doubled to full
  // size. Swapping the query and train indices would change the displacements.
  EXPECT_EQ(offsets.x_offset, 40.0);
  EXPECT_EQ(offsets.y_offset, 2.0);
  EXPECT_THROW(offsetFromMatches({}, first, second), PairFailure);
}

// Each matcher by itself; the engine's own tests run with both.
class GoodMatches : public ::testing::TestWithParam<Matcher> {};

TEST_P(GoodMatches, SingleTrainDescriptorFailsAndNoQueryGivesNoMatch) {
  cv::Mat one(1, 128, CV_32F, cv::Scalar(1.0f));
  cv::Mat three(3, 128, CV_32F, cv::Scalar(1.0f));
  EXPECT_THROW(goodMatches(three, one, GetParam()), PairFailure);
  // An empty query returns before the count of train descriptors is looked at, so it is no
  // failure.
  EXPECT_TRUE(goodMatches(cv::Mat(), three, GetParam()).empty());
  // Identical train descriptors: nearest equals second, so never good.
  EXPECT_TRUE(goodMatches(one, three, GetParam()).empty());
}

// The matcher as the library makes it, searching all queries at once.
cv::Ptr<cv::DescriptorMatcher> libraryMatcher(Matcher matcher) {
  if (matcher == Matcher::BruteForce) {
    return cv::makePtr<cv::BFMatcher>(cv::NORM_L2, false);
  }
  auto indexParams = cv::makePtr<cv::flann::IndexParams>();
  indexParams->setAlgorithm(0);
  indexParams->setInt("trees", 5);
  // The linear index compares against every train descriptor, so the number of checks given here
  // does not affect the neighbours found.
  return cv::makePtr<cv::FlannBasedMatcher>(
      indexParams, cv::makePtr<cv::flann::SearchParams>(12));
}

std::vector<cv::DMatch> goodMatchesInOneSearch(const cv::Mat& query,
                                               const cv::Mat& train,
                                               Matcher matcher) {
  std::vector<std::vector<cv::DMatch>> neighbours;
  libraryMatcher(matcher)->knnMatch(query, train, neighbours, 2);
  std::vector<cv::DMatch> good;
  for (const auto& pair : neighbours) {
    // The pair is indexed without a size check, so callers must pass at least two train
    // descriptors; noisyCopies makes 300.
    if (isGoodMatch(pair[0].distance, pair[1].distance))
      good.push_back(pair[0]);
  }
  return good;
}

// Random train descriptors, and queries of which every other one is a train
// descriptor with a little noise, so that good and rejected matches occur.
struct Descriptors {
  cv::Mat query;
  cv::Mat train;
};
// The generator is taken by reference, so successive calls continue one random sequence and a
// fixed seed repeats the whole run. `noise` is the standard deviation added to each of the 128
// components.
Descriptors noisyCopies(cv::RNG& rng, int queries, float noise = 2.0f) {
  Descriptors d{cv::Mat(queries, 128, CV_32F), cv::Mat(300, 128, CV_32F)};
  rng.fill(d.train, cv::RNG::UNIFORM, 0.0f, 100.0f);
  rng.fill(d.query, cv::RNG::UNIFORM, 0.0f, 100.0f);
  for (int i = 0; i < queries; i += 2) {
    cv::Mat shift(1, 128, CV_32F);
    rng.fill(shift, cv::RNG::NORMAL, 0.0f, noise);
    // Query 2 copies train row 14 and query 44 copies row 308 % 300 = 8. The modulo keeps the row
    // valid when there are more queries than train rows allow for.
    d.query.row(i) = d.train.row((i * 7) % d.train.rows) + shift;
  }
  return d;
}

TEST_P(GoodMatches, SearchedInBlocksEqualsOneSearchOfAllQueries) {
  cv::RNG rng(5);
  // The counts surround the block size of 64 in goodMatches: 63 and 64 fit one block, 65 leaves a
  // single query in a second, and 200 and 500 end in partial blocks of 8 and 52.
  for (const int queries : {1, 63, 64, 65, 200, 500}) {
    const Descriptors d = noisyCopies(rng, queries);
    const std::vector<cv::DMatch> expected =
        goodMatchesInOneSearch(d.query, d.train, GetParam());
    const std::vector<cv::DMatch> found =
        goodMatches(d.query, d.train, GetParam());
    if (queries > 1) {
      EXPECT_FALSE(expected.empty()) << queries << " queries";
    }
    ASSERT_EQ(found.size(), expected.size()) << queries << " queries";
    for (size_t i = 0; i < found.size(); ++i) {
      // A block's matcher numbers its queries from zero, so this fails from the second block on if
      // the index is not rebased.
      EXPECT_EQ(found[i].queryIdx, expected[i].queryIdx);
      EXPECT_EQ(found[i].trainIdx, expected[i].trainIdx);
      EXPECT_EQ(found[i].distance, expected[i].distance);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Matchers, GoodMatches,
                         ::testing::Values(Matcher::Flann, Matcher::BruteForce),
                         [](const auto& info) {
                           return testing::matcherName(info.param).substr(1);
                         });

// Both matchers search every train descriptor and give the same nearest
// neighbours at the same distances, up to the rounding of their arithmetic;
// so the platforms stitch alike except where that rounding or a tie decides.
TEST(GoodMatchesOfBothMatchers, ShareNeighboursAndDistances) {
  cv::RNG rng(9);
  // Noise of 30 over 128 components puts a copy at a distance of about 30 × √128, or 339, from its
  // source, so the relative difference below is not divided by a value near zero.
  const Descriptors d = noisyCopies(rng, 400, 30.0f);
  std::vector<std::vector<cv::DMatch>> flann, bruteForce;
  libraryMatcher(Matcher::Flann)->knnMatch(d.query, d.train, flann, 2);
  libraryMatcher(Matcher::BruteForce)
      ->knnMatch(d.query, d.train, bruteForce, 2);
  double largestDifference = 0;
  for (size_t i = 0; i < flann.size(); ++i) {
    for (int n = 0; n < 2; ++n) {
      ASSERT_EQ(flann[i][n].trainIdx, bruteForce[i][n].trainIdx) << i;
      largestDifference =
          std::max(largestDifference,
                   std::abs(static_cast<double>(flann[i][n].distance) -
                            bruteForce[i][n].distance) /
                       bruteForce[i][n].distance);
    }
  }
  EXPECT_LT(largestDifference, 1e-5);
}

TEST(KeepWithinMask, EqualsDetectionWithTheMask) {
  const cv::Mat texture = testing::renderTexture(cv::Size(160, 240), 11);
  cv::Mat grey;
  cv::cvtColor(texture, grey, cv::COLOR_BGR2GRAY);
  const StripFeatures all = detectFeatures(grey, cv::Mat());
  // The first mask is as large as the strip and closes only rows outside 60 to 179. The second,
  // 100 by 201, opens rows 50 to 150 and also closes the columns from 100 on.
  for (const cv::Size maskSize : {cv::Size(160, 240), cv::Size(100, 201)}) {
    const cv::Mat mask = featureMask(maskSize, grey.size());
    const StripFeatures direct = detectFeatures(grey, mask);
    const StripFeatures kept = keepWithinMask(all, mask);
    // These bounds keep the comparison meaningful: the mask must leave a fair number of features
    // and must also remove some.
    ASSERT_GT(direct.keypoints.size(), 10u);
    ASSERT_LT(direct.keypoints.size(), all.keypoints.size());
    ASSERT_EQ(kept.keypoints.size(), direct.keypoints.size());
    for (size_t i = 0; i < kept.keypoints.size(); ++i) {
      EXPECT_EQ(kept.keypoints[i].pt, direct.keypoints[i].pt);
      EXPECT_EQ(kept.keypoints[i].response, direct.keypoints[i].response);
    }
    EXPECT_TRUE(testing::sameImage(kept.descriptors, direct.descriptors));
  }
}

}  // namespace
}  // namespace pellmora
