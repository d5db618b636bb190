/*
 * Reduces each exposure to two small grey images and estimates how one exposure has moved against
 * another. The estimate starts from the identity on the coarse pair, is carried over to the fine
 * pair for refinement and then to full resolution. There it is judged: a poor correlation or a
 * large movement is rejected, and a tiny movement is reported as no change. In both cases the
 * returned warp stays the identity, so only a corrected outcome carries a new one.
 */
#include "stacker/exposure_alignment.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace pellmora {
namespace {

// Beyond these an estimate is taken for a failure rather than for the
// breathing and shake of one position.
constexpr double kMaxCornerShift = 0.03;   // of the longer side
// Measured as the difference from the identity matrix.
constexpr double kMaxLinearChange = 0.05;  // of any matrix element
constexpr double kMinCorrelation = 0.5;
constexpr double kNegligibleShift = 0.2;  // pixels

using Matrix = cv::Matx33d;

// Adds the row 0 0 1, so that warps can be chained by matrix multiplication; `affine` drops it
// again.
Matrix square(const cv::Matx23d& warp) {
  return {warp(0, 0), warp(0, 1), warp(0, 2), warp(1, 0), warp(1, 1),
          warp(1, 2), 0,          0,          1};
}

cv::Matx23d affine(const Matrix& m) {
  return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2)};
}

// Maps pixel coordinates of an image of size `from` onto those of the same
// picture resampled to `to` (pixel centres kept).
Matrix rescaling(cv::Size from, cv::Size to) {
  // The half-pixel terms keep centres aligned. At half size x becomes 0.5x - 0.25, so pixels 0 and
  // 1 land at -0.25 and 0.25, on either side of the new pixel 0.
  const double sx = static_cast<double>(to.width) / from.width;
  const double sy = static_cast<double>(to.height) / from.height;
  return {sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1};
}

// `warp`, given between images of size `from`, between images of size `to`.
cv::Matx23d rescaled(const cv::Matx23d& warp, cv::Size from, cv::Size to) {
  // Read the product below from right to left: go to the old size, apply the warp, come back. From
  // half to full size, a shift of 2 pixels becomes 4.
  const Matrix toFrom = rescaling(to, from);
  return affine(rescaling(from, to) * square(warp) * toFrom);
}

int eccMotion(MotionModel model) {
  switch (model) {
    case MotionModel::translation:
      return cv::MOTION_TRANSLATION;
    case MotionModel::euclidean:
      return cv::MOTION_EUCLIDEAN;
    default:
      return cv::MOTION_AFFINE;
  }
}

// Refines `warp` in place; returns the correlation reached.
double refine(const cv::Mat& reference, const cv::Mat& exposure,
              MotionModel model, int iterations, cv::Matx23d& warp) {
  // A header over the memory of `warp`, not a copy. Size and type match in the conversion back, so
  // the result is written straight into the caller's matrix.
  cv::Mat estimate(warp, false);
  cv::Mat estimate32;
  // findTransformECC accepts only a single-precision warp. It throws when it cannot converge, and
  // `warp` then keeps its earlier value.
  estimate.convertTo(estimate32, CV_32F);
  const double correlation = cv::findTransformECC(
      reference, exposure, estimate32, eccMotion(model),
      {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, iterations, 1e-5},
      cv::noArray(), 5);
  estimate32.convertTo(estimate, CV_64F);
  return correlation;
}

// The largest distance any corner of an image of `size` is moved by `warp`.
double largestCornerShift(const cv::Matx23d& warp, cv::Size size) {
  double largest = 0;
  // Corners suffice: the displacement is affine in the position, so its length is greatest at a
  // corner of the rectangle.
  for (const double x : {0.0, size.width - 1.0}) {
    for (const double y : {0.0, size.height - 1.0}) {
      const cv::Vec3d corner(x, y, 1);
      const cv::Vec2d moved = warp * corner;
      largest = std::max(largest, std::hypot(moved[0] - x, moved[1] - y));
    }
  }
  return largest;
}

bool plausible(const cv::Matx23d& warp, cv::Size size, double correlation) {
  const double linear =
      std::max({std::abs(warp(0, 0) - 1), std::abs(warp(1, 1) - 1),
                std::abs(warp(0, 1)), std::abs(warp(1, 0))});
  // The shift limit grows with the image: 180 pixels for a longer side of 6000. A NaN in the
  // correlation fails the first comparison and so rejects the estimate.
  return correlation >= kMinCorrelation && linear <= kMaxLinearChange &&
         largestCornerShift(warp, size) <=
             kMaxCornerShift * std::max(size.width, size.height);
}

}  // namespace

MotionModel motionModel(const AlignmentSwitches& switches) {
  // Tested from the most general model down, since each one also covers the motions of those after
  // it.
  if (switches.scale) return MotionModel::affine;
  if (switches.rotate) return MotionModel::euclidean;
  if (switches.shift) return MotionModel::translation;
  return MotionModel::none;
}

AlignmentImage alignmentImage(const cv::Mat& exposure) {
  AlignmentImage image;
  image.fullSize = exposure.size();
  // Capped at 1, so small images are not enlarged. An exposure of 4096×3072 gets the factor 0.25,
  // a fine image of 1024×768 and a coarse one of 512×384.
  const double factor =
      std::min(1.0, static_cast<double>(kFineSide) /
                        std::max(exposure.cols, exposure.rows));
  const cv::Size fineSize(std::max(1, cvRound(exposure.cols * factor)),
                          std::max(1, cvRound(exposure.rows * factor)));
  cv::Mat reduced;
  cv::resize(exposure, reduced, fineSize, 0, 0, cv::INTER_AREA);
  cv::cvtColor(reduced, image.fine, cv::COLOR_BGR2GRAY);
  cv::resize(
      image.fine, image.coarse,
      {std::max(1, fineSize.width / 2), std::max(1, fineSize.height / 2)}, 0, 0,
      cv::INTER_AREA);
  return image;
}

AlignmentEstimate estimateAlignment(const AlignmentImage& reference,
                                    const AlignmentImage& exposure,
                                    MotionModel model) {
  AlignmentEstimate estimate;
  if (model == MotionModel::none) return estimate;
  cv::Matx23d warp = estimate.warp;
  double correlation = 0;
  try {
    // The coarse correlation is ignored; this pass only supplies a starting point close enough for
    // the fine one.
    refine(reference.coarse, exposure.coarse, model, 60, warp);
    warp = rescaled(warp, reference.coarse.size(), reference.fine.size());
    correlation = refine(reference.fine, exposure.fine, model, 20, warp);
  } catch (const cv::Exception&) {
    estimate.outcome = AlignmentOutcome::implausible;
    return estimate;
  }
  // Must come before the checks, whose shift limits are in full-resolution pixels.
  warp = rescaled(warp, reference.fine.size(), reference.fullSize);
  if (!plausible(warp, reference.fullSize, correlation)) {
    estimate.outcome = AlignmentOutcome::implausible;
  } else if (largestCornerShift(warp, reference.fullSize) >= kNegligibleShift) {
    estimate.outcome = AlignmentOutcome::corrected;
    estimate.warp = warp;
  }
  return estimate;
}

}  // namespace pellmora
