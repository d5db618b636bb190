/*
 * Detects features on a crop of the strip's rows, then shifts the keypoints back to the strip's
 * coordinates.
 */
#include "stitcher/band_search.h"

#include <algorithm>

namespace pellmora {

StripFeatures detectInBand(const cv::Mat& grey, RowBand band) {
  const int first = std::max(band.first, 0);
  const int end = std::min(band.last + 1, grey.rows);
  // On 800 rows, a band of 900 to 1000 gives first 900 and end 800, hence no features.
  if (first >= end) return {};
  StripFeatures features = detectFeatures(grey.rowRange(first, end), cv::Mat());
  for (cv::KeyPoint& keypoint : features.keypoints) {
    keypoint.pt.y += static_cast<float>(first);
  }
  return features;
}

}  // namespace pellmora
