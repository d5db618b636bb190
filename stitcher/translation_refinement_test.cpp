/*
 * Tests the pixel-shift measurements on synthetic images whose true shift is known. A pair of
 * frames or blocks is cut from one rendered texture at two corners, so the distance between the
 * corners is the answer that the refinement and both phase correlations have to recover. Frame
 * corners go through offsetsOfCorner before they are compared, because the estimates are offsets
 * from the strip's left edge and not corners. Unrelated, flat, noisy or non-overlapping inputs
 * check that a bad match is refused or scores low. The window and shrink tests compare against
 * sizes worked out by hand.
 */
#include "stitcher/translation_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "stitcher/accurate_offsets.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/test_fixtures.h"
#include "stitcher/tuning.h"

namespace pellmora {
namespace {

// With a strip of 140 the zero offset puts the second corner at column 400 - 140 = 260, so a
// corner at 260.25 is an x_offset of 0.25.
const cv::Size kFrame(400, 300);  // strip width 140
// Larger than the frame both ways, so this limit does not cut the overlap window.
const cv::Size kWindow(4096, 4096);

// Two frames of one texture, the second's corner `corner` (fractional) in
// the first's pixels; the second darkened towards its left edge, as a lens
// vignettes, when `vignette` is set.
struct FramePair {
  cv::Mat first, second;
};
FramePair framePair(cv::Point2d corner, unsigned seed, bool vignette) {
  const cv::Mat texture = testing::renderTexture(cv::Size(900, 400), seed);
  // The origin leaves room around the first frame, so a corner with a negative part still falls
  // inside the texture: a y of -5.5 starts at row 34.5. On the right, a corner at 271.5 ends at
  // column 20 + 271.5 + 400 = 691.5 of 900.
  const cv::Point2d origin(20, 40);
  FramePair pair{testing::cutFrameAt(texture, origin, kFrame),
                 testing::cutFrameAt(texture, origin + corner, kFrame)};
  if (vignette) {
    cv::Mat gain(kFrame, CV_32FC3);
    for (int column = 0; column < kFrame.width; ++column) {
      // The gain rises from 0.7 at column 0 to just under 1 at the last one. The product with 0.3f
      // comes first, which keeps the division in floating point.
      const float g = 0.7f + 0.3f * column / kFrame.width;
      gain.col(column).setTo(cv::Scalar(g, g, g));
    }
    cv::Mat shaded;
    pair.second.convertTo(shaded, CV_32FC3);
    cv::multiply(shaded, gain, shaded);
    // Adds 12 grey levels on top of the gain, so the pair differs in brightness as well as in
    // shading; values outside 0 to 255 saturate.
    shaded.convertTo(pair.second, CV_8UC3, 1.0, 12.0);
  }
  return pair;
}

// The seed handed to the search is the true offset plus seedError. Both parts of the error must
// stay below the test's tolerance of 1.5, since an answer farther than that from the seed is
// refused even when it is right.
struct RefineCase {
  const char* label;
  cv::Point2d corner;  // true corner of the second frame in the first
  cv::Point2d seedError;
  bool vignette;
};
// GoogleTest finds this overload by argument lookup and shows the label for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const RefineCase& c, std::ostream* os) { *os << c.label; }

class RefineTranslation : public ::testing::TestWithParam<RefineCase> {};

TEST_P(RefineTranslation, FindsTheFractionalShiftNearTheSeed) {
  const RefineCase& c = GetParam();
  const FramePair pair = framePair(c.corner, 3, c.vignette);
  const OffsetPair truth =
      offsetsOfCorner(pair.first.size(), pair.second.size(), c.corner);
  const OffsetPair seed{truth.x_offset + c.seedError.x,
                        truth.y_offset + c.seedError.y};
  const std::optional<OffsetPair> refined =
      refineTranslation(pair.first, pair.second, seed, 1.5, 0.4, kWindow);
  ASSERT_TRUE(refined.has_value());
  EXPECT_NEAR(refined->x_offset, truth.x_offset, 0.05);
  EXPECT_NEAR(refined->y_offset, truth.y_offset, 0.05);
}

// The labels become part of the test names, so they must be unique within the suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shifts, RefineTranslation,
    ::testing::Values(
        RefineCase{
            "quarter_right_half_down", {260.25, 3.5}, {0.4, -0.3}, false},
        RefineCase{"fraction_left_up", {252.6, -2.3}, {-0.5, 0.5}, false},
        RefineCase{"whole_pixels", {262.0, 0.0}, {1.0, 1.0}, false},
        RefineCase{"vignetted_and_brighter", {257.7, 1.85}, {0.3, 0.4}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RefineTranslation, RejectsAnAnswerFarFromTheSeed) {
  const FramePair pair = framePair({258.4, 1.2}, 4, false);
  const OffsetPair truth =
      offsetsOfCorner(pair.first.size(), pair.second.size(), {258.4, 1.2});
  // Seeded 1.2 px off with a tolerance of 0.5: the search finds the truth,
  // which is too far from the seed to be accepted.
  EXPECT_FALSE(refineTranslation(pair.first, pair.second,
                                 {truth.x_offset + 1.2, truth.y_offset}, 0.5,
                                 0.4, kWindow)
                   .has_value());
}

TEST(RefineTranslation, GivesNothingOnFlatUnrelatedOrDrownedDetailOrNoOverlap) {
  const cv::Mat flat(kFrame, CV_8UC3, cv::Scalar(90, 100, 110));
  const cv::Mat other = testing::renderTexture(kFrame, 9);
  const FramePair unrelated = framePair({260, 0}, 4, false);
  EXPECT_FALSE(
      refineTranslation(unrelated.first, other, {0, 0}, 1.5, 0.4, kWindow));
  // Detail drowned in noise: the search may stay put, but its correlation
  // is too weak to trust.
  FramePair noisy = framePair({260.5, 0.5}, 4, false);
  // Signed 16-bit values keep the negative half of the noise; the sum saturates only when it is
  // converted back to 8 bits.
  cv::Mat noise(kFrame, CV_16SC3);
  cv::RNG(5).fill(noise, cv::RNG::NORMAL, 0, 250);
  cv::Mat second;
  noisy.second.convertTo(second, CV_16SC3);
  second += noise;
  second.convertTo(noisy.second, CV_8UC3);
  EXPECT_FALSE(refineTranslation(noisy.first, noisy.second, {0.5, 0.5}, 1.5,
                                 0.4, kWindow));
  // The same pair and seed pass once the minimum correlation is 0, which shows that the refusal
  // above came from the coefficient and not from the window, the convergence or the tolerance.
  EXPECT_TRUE(refineTranslation(noisy.first, noisy.second, {0.5, 0.5}, 1.5, 0.0,
                                kWindow));
  // Even identical images give nothing here: a constant block less its own blur leaves no detail
  // to align.
  EXPECT_FALSE(refineTranslation(flat, flat, {0, 0}, 1.5, 0.4, kWindow));
  const FramePair pair = framePair({260, 0}, 5, false);
  // An x_offset of 400 puts the corner at column 660, past the first frame's 400 columns, so the
  // window is empty and the search is never started.
  EXPECT_FALSE(
      refineTranslation(pair.first, pair.second, {400, 0}, 1.5, 0.4, kWindow));
}

TEST(OverlapWindow, IsTheCoveredPartLessTheMarginWithinTheLimit) {
  // Strip width 140; x_offset 10 puts the corner at column 270.
  const cv::Rect whole =
      overlapWindow(kFrame, kFrame, {10.5, 4.25}, 5, cv::Size(1000, 1000));
  // The corner is (270.5, 4.25). Left is 271 + 5 = 276 and top 5 + 5 = 10; right is 400 - 5 = 395
  // and bottom 300 - 5 = 295, which leaves 119 x 285.
  EXPECT_EQ(whole, cv::Rect(276, 10, 119, 285));
  const cv::Rect limited =
      overlapWindow(kFrame, kFrame, {10.5, 4.25}, 5, cv::Size(60, 100));
  // The limited window is centred in the whole one with integer halves: 276 + (119 - 60) / 2 = 305
  // and 10 + (285 - 100) / 2 = 102.
  EXPECT_EQ(limited, cv::Rect(305, 102, 60, 100));
  EXPECT_TRUE(overlapWindow(kFrame, kFrame, {200, 0}, 5, kWindow).empty());
}

struct PhaseCase {
  const char* label;
  cv::Point2d corner;
};
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.label; }

class PhaseCorrelation : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseCorrelation, MeasuresTheShiftOfTheShrunkStrips) {
  // The second frame is vignetted in these cases, so the plain phase correlation has to cope with
  // uneven light too.
  const FramePair pair = framePair(GetParam().corner, 6, true);
  const int k = stripWidth(kFrame.width);
  const PhaseEstimate estimate =
      phaseCorrelateStrips(shrinkToGrey(firstStrip(pair.first, k)),
                           shrinkToGrey(secondStrip(pair.second, k)),
                           scaleFactor());
  const OffsetPair truth = offsetsOfCorner(kFrame, kFrame, GetParam().corner);
  EXPECT_NEAR(estimate.offsets.x_offset, truth.x_offset, 0.5);
  EXPECT_NEAR(estimate.offsets.y_offset, truth.y_offset, 0.5);
  EXPECT_GT(estimate.peak, 0.3);
  EXPECT_GT(estimate.clarity, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, PhaseCorrelation,
    ::testing::Values(PhaseCase{"right_down", {271.5, 6.0}},
                      PhaseCase{"left_up", {248.0, -5.5}},
                      PhaseCase{"nominal", {260.0, 0.0}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PhaseCorrelation, UnrelatedStripsGiveALowPeak) {
  const cv::Mat a = testing::renderTexture(kFrame, 7);
  const cv::Mat b = testing::renderTexture(kFrame, 8);
  const int k = stripWidth(kFrame.width);
  const PhaseEstimate estimate = phaseCorrelateStrips(
      shrinkToGrey(firstStrip(a, k)), shrinkToGrey(secondStrip(b, k)),
      scaleFactor());
  EXPECT_LT(estimate.peak, 0.1);
  EXPECT_LT(estimate.clarity, 1.5);
}

struct BandLimitedCase {
  const char* label;
  cv::Point2d shift;  // of the second block's content against the first's
  double blur;        // sigma of a soft lens, px (0: sharp)
  double noise;       // sensor noise, standard deviation
};
void PrintTo(const BandLimitedCase& c, std::ostream* os) { *os << c.label; }

class BandLimitedPhaseShift : public ::testing::TestWithParam<BandLimitedCase> {
};

// A grey block of the texture with its corner at `corner`, softened and
// noisy as the case says.
cv::Mat softBlock(const cv::Mat& texture, cv::Point2d corner,
                  const BandLimitedCase& c, unsigned seed) {
  // 256 and 192 have no prime factors but 2 and 3, so bandLimitedPhase transforms the blocks
  // uncut.
  cv::Mat block = testing::cutFrameAt(texture, corner, cv::Size(256, 192));
  // The blur comes before the noise, as a lens softens the scene but not the sensor's grain.
  if (c.blur > 0) cv::GaussianBlur(block, block, cv::Size(0, 0), c.blur);
  cv::Mat grey;
  cv::cvtColor(block, grey, cv::COLOR_BGR2GRAY);
  if (c.noise > 0) {
    cv::Mat noisy, grain(grey.size(), CV_16S);
    // The two blocks of a pair need different seeds: equal grain would itself correlate at zero
    // shift and pull the peak there.
    cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0, c.noise);
    grey.convertTo(noisy, CV_16S);
    noisy += grain;
    noisy.convertTo(grey, CV_8U);
  }
  return grey;
}

TEST_P(BandLimitedPhaseShift, FindsFractionsWithinAFewHundredthsOfAPixel) {
  const BandLimitedCase& c = GetParam();
  const cv::Mat texture = testing::renderTexture(cv::Size(400, 300), 11);
  const cv::Point2d origin(60, 50);
  const PhaseEstimate estimate =
      bandLimitedPhase(softBlock(texture, origin, c, 1),
                       softBlock(texture, origin + c.shift, c, 2), 1.0);
  // Content at column x of the first block lies at x - shift in the second.
  EXPECT_NEAR(estimate.offsets.x_offset, c.shift.x, 0.05);
  EXPECT_NEAR(estimate.offsets.y_offset, c.shift.y, 0.05);
  // The same threshold divides the matching blocks here from the unrelated ones in the test below.
  EXPECT_GT(estimate.clarity, kClearCoarsePeak);
}

// For soft_whole_pixels, content at column x lies at x - 2 in the second block, so the peak falls
// at column 254 of 256. The cyclic axis reads that as -2, and the change of sign gives the offset
// 2.
INSTANTIATE_TEST_SUITE_P(
    Shifts, BandLimitedPhaseShift,
    ::testing::Values(
        BandLimitedCase{"sharp_quarter", {0.25, -0.75}, 0, 0},
        BandLimitedCase{"sharp_near_half", {-1.45, 0.4}, 0, 2},
        // A lens softness of 4 px in the photographs, in blocks shrunk by 4
        // as the accurate mode shrinks them.
        BandLimitedCase{"soft_noisy", {0.6, 1.35}, 1.0, 2},
        BandLimitedCase{"soft_whole_pixels", {2.0, -1.0}, 1.0, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BandLimitedPhase, UnrelatedBlocksHaveNoClearPeak) {
  // Without noise softBlock does not use its seed, so the blocks differ by texture alone.
  const BandLimitedCase sharp{"", {0, 0}, 0, 0};
  const PhaseEstimate estimate = bandLimitedPhase(
      softBlock(testing::renderTexture(cv::Size(400, 300), 12), {0, 0}, sharp,
                1),
      softBlock(testing::renderTexture(cv::Size(400, 300), 13), {0, 0}, sharp,
                2),
      1.0);
  EXPECT_LT(estimate.clarity, kClearCoarsePeak);
}

struct CoarseCase {
  const char* label;
  cv::Size strip;
  cv::Size shrunk;
  double scale;
};
void PrintTo(const CoarseCase& c, std::ostream* os) { *os << c.label; }

class CoarseStripSize : public ::testing::TestWithParam<CoarseCase> {};

TEST_P(CoarseStripSize, ShrinksByWholeBlocksToAtMostTheCoarseRows) {
  const CoarseCase& c = GetParam();
  cv::Mat strip(c.strip, CV_8UC3, cv::Scalar(10, 20, 30));
  // A side of 8 is a multiple of the factors tested (1, 4 and 8), so the bright block shrinks to
  // whole pixels with no mixed edge.
  strip(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar(250, 250, 250));
  const CoarseStrip coarse = coarseStrip(strip);
  EXPECT_EQ(coarse.grey.size(), c.shrunk);
  EXPECT_EQ(coarse.grey.type(), CV_8UC1);
  // Exact equality holds because the scale is a power of two, which a double represents exactly.
  EXPECT_EQ(coarse.scale, c.scale);
  // The top-left block stays at the top-left: the shrink does not shift.
  const int block = static_cast<int>(8 * c.scale);
  // At a scale of 0.125 the block is one pixel: (0, 0) must be bright and (1, 1) dark.
  EXPECT_GT(coarse.grey.at<uchar>(block - 1, block - 1), 200);
  EXPECT_LT(coarse.grey.at<uchar>(block, block), 50);
}

// A strip of exactly 512 rows is kept. 4001 rows need a factor of 8, as 4 x 512 = 2048 is too few;
// cutting 2101 x 4001 to multiples of 8 gives 2096 x 4000, hence 262 x 500.
INSTANTIATE_TEST_SUITE_P(
    Strips, CoarseStripSize,
    ::testing::Values(CoarseCase{"small_kept", {140, 300}, {140, 300}, 1.0},
                      CoarseCase{"at_the_limit_kept", {350, 512}, {350, 512},
                                 1.0},
                      CoarseCase{"quartered", {1050, 2000}, {262, 500}, 0.25},
                      CoarseCase{"eighth_odd_edges", {2101, 4001}, {262, 500},
                                 0.125}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
