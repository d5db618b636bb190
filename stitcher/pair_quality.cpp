/*
 * Condenses one pair's matches into keypoint and match counts and a displacement spread, and turns
 * a measured offset into an overlap fraction. The spread comes from displacementsOf, as the offset
 * does, but its medians are taken in double precision.
 */
#include "stitcher/pair_quality.h"

#include <algorithm>
#include <cmath>

#include "stitcher/offset_estimation.h"
#include "stitcher/tuning.h"

namespace pellmora {
namespace {

double median(std::vector<double> values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2.0;
}

}  // namespace

// For 1, 2 and 9 the centre is 2, the deviations are 1, 0 and 7, and the result is 1, so one stray
// match hardly moves it. `values` must not be empty.
double medianAbsoluteDeviation(const std::vector<float>& values) {
  const double centre =
      median(std::vector<double>(values.begin(), values.end()));
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (const float value : values)
    deviations.push_back(std::fabs(value - centre));
  return median(std::move(deviations));
}

PairQuality pairQuality(const std::vector<cv::DMatch>& matches,
                        const std::vector<cv::KeyPoint>& first,
                        const std::vector<cv::KeyPoint>& second) {
  PairQuality quality;
  quality.keypoints1 = static_cast<int>(first.size());
  quality.keypoints2 = static_cast<int>(second.size());
  quality.goodMatches = static_cast<int>(matches.size());
  // Without matches there is no middle value to take, so the spreads keep their initial values.
  if (!matches.empty()) {
    const Displacements displacements = displacementsOf(matches, first, second);
    const double toFullSize = 1.0 / scaleFactor();
    quality.spreadX = medianAbsoluteDeviation(displacements.x) * toFullSize;
    quality.spreadY = medianAbsoluteDeviation(displacements.y) * toFullSize;
  }
  return quality;
}

// A strip of 350 columns, an offset of 40 and a width of 1000 give 0.31.
double impliedOverlapFraction(int firstStripColumns, int secondWidth,
                              OffsetPair offsets) {
  return (firstStripColumns - offsets.x_offset) / secondWidth;
}

}  // namespace pellmora
