/*
 * Turns the displacements of matched keypoints into one offset pair without losing the fraction,
 * and rounds offsets or positions to thousandths. Each axis is collected and reduced to its median
 * separately, then scaled up from the shrunk strips. Rounding is a separate step left to the
 * caller.
 */
#include "stitcher/fractional_offset.h"

#include <algorithm>
#include <cmath>

#include "stitcher/tuning.h"

namespace pellmora {

double fractionalMedian(std::vector<double> values) {
  const size_t middle = values.size() / 2;
  // Afterwards nothing before `middle` exceeds the value there, so the lower middle value is the
  // maximum of the front part. For {3, 5, 8, 10}, `middle` is 2, upper is 8, lower is 5 and the
  // result 6.5.
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2.0;
}

OffsetPair fractionalOffsetFromMatches(
    const std::vector<cv::DMatch>& matches,
    const std::vector<cv::KeyPoint>& first,
    const std::vector<cv::KeyPoint>& second) {
  if (matches.empty()) throw PairFailure("no good match");
  std::vector<double> dx, dy;
  dx.reserve(matches.size());
  dy.reserve(matches.size());
  for (const cv::DMatch& match : matches) {
    // `at` throws std::out_of_range when a match names a keypoint that its list does not have.
    const cv::Point2f p1 = first.at(match.queryIdx).pt;
    const cv::Point2f p2 = second.at(match.trainIdx).pt;
    dx.push_back(static_cast<double>(p1.x) - p2.x);
    dy.push_back(static_cast<double>(p1.y) - p2.y);
  }
  const double toFullSize = 1.0 / scaleFactor();
  return {fractionalMedian(std::move(dx)) * toFullSize,
          fractionalMedian(std::move(dy)) * toFullSize};
}

namespace {

double thousandths(double value) {
  const double rounded = std::round(value * 1000.0) / 1000.0;
  // −0.0004 rounds to −0.0, which equals 0.0 and is replaced by it.
  return rounded == 0.0 ? 0.0 : rounded;  // never a zero with a minus sign
}

}  // namespace

OffsetPair toThousandths(OffsetPair offsets) {
  return {thousandths(offsets.x_offset), thousandths(offsets.y_offset)};
}

cv::Point2d toThousandths(cv::Point2d position) {
  return {thousandths(position.x), thousandths(position.y)};
}

}  // namespace pellmora
