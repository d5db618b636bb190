/*
 * Carries image positions as fractions and turns them into whole pixels only for placing.
 * nextPosition adds a pair's measured offsets to the strip geometry, and expectedStep stands in
 * for a pair without a measurement. compositeOffsets works the other way, from a whole-pixel
 * corner back to the offsets placePair needs.
 */
#include "stitcher/fractional_track.h"

#include <cmath>

#include "stitcher/fractional_offset.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/placement.h"

namespace pellmora {

cv::Point2d nextPosition(cv::Point2d first, cv::Size firstSize,
                         cv::Size secondSize, OffsetPair offsets) {
  const int k = stripWidth(secondSize.width);
  return {first.x + (firstSize.width - k) + offsets.x_offset,
          first.y + offsets.y_offset};
}

cv::Point roundedPosition(cv::Point2d position) {
  // std::round would take -2.5 to -3; floor(-2.5 + 0.5) gives -2.
  return {static_cast<int>(std::floor(position.x + 0.5)),
          static_cast<int>(std::floor(position.y + 0.5))};
}

cv::Point2d expectedStep(const std::vector<cv::Point2d>& measured,
                         cv::Size firstSize, cv::Size secondSize) {
  if (measured.empty()) {
    return nextPosition(cv::Point2d(), firstSize, secondSize, OffsetPair{});
  }
  std::vector<double> x, y;
  for (const cv::Point2d& step : measured) {
    x.push_back(step.x);
    y.push_back(step.y);
  }
  // Each coordinate has its own median, so the result may combine two different steps.
  return {fractionalMedian(std::move(x)), fractionalMedian(std::move(y))};
}

OffsetPair compositeOffsets(cv::Point target, cv::Point origin,
                            cv::Size composite, cv::Size second) {
  // placePair moves the second image's left edge one column per column of
  // x_offset; where it puts it without one fixes the rest.
  const Placement unshifted = placePair(composite, second, OffsetPair{}, 0);
  // If this is 650, a target 652 columns right of the origin gives x_offset 2.
  const int leftWithoutOffset = unshifted.x_seam - unshifted.partialImage;
  return {static_cast<double>(target.x - origin.x - leftWithoutOffset),
          static_cast<double>(target.y - origin.y)};
}

}  // namespace pellmora
