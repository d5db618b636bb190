/*
 * Warps known beforehand are put into synthetic scenes, and the estimator has to find them again.
 * A case's warp and optional blur turn a textured reference into an exposure; both go through
 * alignmentImage and estimateAlignment, and the outcome is compared with the one in the table. The
 * warp itself is compared only where a correction is expected. A second table checks which motion
 * model a set of switches selects.
 */
#include "stacker/exposure_alignment.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "stacker/test_images.h"

namespace pellmora {
namespace {

const cv::Size kSize(480, 320);

// The exposure that `warp` lays over `reference`: exposure(warp(p)) is
// reference(p).
cv::Mat exposureSeenThrough(const cv::Mat& reference, const cv::Matx23d& warp) {
  // With WARP_INVERSE_MAP, warpAffine reads the source at matrix × destination pixel, so the
  // matrix has to lead from the exposure back to the reference. For a warp that shifts by (3.4,
  // -2.2), reference point (100, 100) then appears at (103.4, 97.8) in the exposure. Passing
  // `warp` itself here would move the scene the opposite way.
  cv::Mat inverse;
  cv::invertAffineTransform(cv::Mat(warp), inverse);
  cv::Mat exposure;
  cv::warpAffine(reference, exposure, inverse, reference.size(),
                 cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT101);
  return exposure;
}

// The difference of two affine maps is affine too, so its length over the image is greatest at a
// corner, and four points are enough. An error of 0.0003 in horizontal scale alone, for example,
// gives about 0.14 pixels at x = 479.
double largestCornerError(const cv::Matx23d& a, const cv::Matx23d& b) {
  double largest = 0;
  for (const double x : {0.0, kSize.width - 1.0}) {
    for (const double y : {0.0, kSize.height - 1.0}) {
      const cv::Vec2d difference = (a - b) * cv::Vec3d(x, y, 1);
      largest = std::max(largest, cv::norm(difference));
    }
  }
  return largest;
}

struct AlignmentCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  std::string name;
  MotionModel model;
  cv::Matx23d warp;
  bool blurred;  // the exposure is out of focus as well
  AlignmentOutcome outcome;
  friend void PrintTo(const AlignmentCase& c, std::ostream* os) {
    *os << c.name;
  }
};

class ExposureAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(ExposureAlignment, RecoversTheWarp) {
  const AlignmentCase& c = GetParam();
  const cv::Mat reference = texturedScene(kSize, 2);
  cv::Mat exposure = exposureSeenThrough(reference, c.warp);
  if (c.blurred) exposure = blurredBy(exposure, 2);
  const AlignmentEstimate estimate = estimateAlignment(
      alignmentImage(reference), alignmentImage(exposure), c.model);
  EXPECT_EQ(estimate.outcome, c.outcome);
  if (c.outcome == AlignmentOutcome::corrected) {
    // Tighter than the fifth of a pixel below which an exposure counts as unchanged.
    EXPECT_LT(largestCornerError(estimate.warp, c.warp), 0.15);
  }
}

const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);
// Focus breathing: 1% larger about the centre, and a small shift.
const cv::Matx23d kBreathing(1.01, 0, -0.01 * 240 + 1.5, 0, 1.01,
                             -0.01 * 160 - 0.8);

// In the breathing cases the centre (240, 160) maps to (241.5, 159.2), so it moves by the small
// shift alone while the corners also feel the scale. AlreadyAligned is blurred to show that a loss
// of focus is not taken for movement. NothingToCorrect does contain a shift of 3 pixels, but the
// model `none` must leave it. TooFar moves by about 72 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExposureAlignment,
    ::testing::Values(
        AlignmentCase{"Shift", MotionModel::translation,
                      cv::Matx23d(1, 0, 3.4, 0, 1, -2.2), false,
                      AlignmentOutcome::corrected},
        AlignmentCase{"ShiftOutOfFocus", MotionModel::translation,
                      cv::Matx23d(1, 0, -1.7, 0, 1, 2.6), true,
                      AlignmentOutcome::corrected},
        AlignmentCase{"Breathing", MotionModel::affine, kBreathing, false,
                      AlignmentOutcome::corrected},
        AlignmentCase{"BreathingOutOfFocus", MotionModel::affine, kBreathing,
                      true, AlignmentOutcome::corrected},
        AlignmentCase{"AlreadyAligned", MotionModel::affine, kIdentity, true,
                      AlignmentOutcome::unchanged},
        AlignmentCase{"NothingToCorrect", MotionModel::none,
                      cv::Matx23d(1, 0, 3, 0, 1, 0), false,
                      AlignmentOutcome::unchanged},
        AlignmentCase{"TooFar", MotionModel::translation,
                      cv::Matx23d(1, 0, 60, 0, 1, 40), false,
                      AlignmentOutcome::implausible}),
    [](const auto& info) { return info.param.name; });

// The affine model has the most freedom to fit unrelated content, and must still be turned down.
// Parameterised cases run under the prefix "Cases/", so this plain test can share their suite
// name.
TEST(ExposureAlignment, OfAnotherSceneIsImplausible) {
  const AlignmentEstimate estimate = estimateAlignment(
      alignmentImage(texturedScene(kSize, 2)),
      alignmentImage(texturedScene(kSize, 3)), MotionModel::affine);
  EXPECT_EQ(estimate.outcome, AlignmentOutcome::implausible);
}

struct ModelCase {
  std::string name;
  AlignmentSwitches switches;
  MotionModel model;
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

class MotionModelOfSwitches : public ::testing::TestWithParam<ModelCase> {};

TEST_P(MotionModelOfSwitches, CorrectsWhatIsSwitchedOn) {
  EXPECT_EQ(motionModel(GetParam().switches), GetParam().model);
}

// Scale selects the affine model whether or not shift is switched on with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionModelOfSwitches,
    ::testing::Values(
        ModelCase{"Nothing", {false, false, false}, MotionModel::none},
        ModelCase{"Shift", {true, false, false}, MotionModel::translation},
        ModelCase{"Rotation", {true, true, false}, MotionModel::euclidean},
        ModelCase{"Scale", {true, false, true}, MotionModel::affine},
        ModelCase{"ScaleAlone", {false, false, true}, MotionModel::affine}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellmora
