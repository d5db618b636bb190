// How far a pair's measured offsets can be trusted, from what the offset
// measurement found on its way: the keypoints of both strips, the good
// matches and how closely their displacements agree. Every figure is in
// pixels of the full-size images (the displacements of the half-size strips
// times 1 / scale_factor); computing them changes nothing of the offsets.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "stitcher/offset_pair.h"

namespace pellmora {

struct PairQuality {
  int keypoints1 = 0;   // keypoints found in the first strip (within the mask)
  int keypoints2 = 0;   // keypoints of the second strip (within the mask)
  int goodMatches = 0;  // matches that passed the ratio test
  // Median absolute deviation of the good matches' x and y displacements
  // around their medians; none without a good match.
  std::optional<double> spreadX;
  std::optional<double> spreadY;
  // The overlap that the x offset implies, (first strip width − x_offset),
  // as a fraction of the second image's width; the strips themselves are
  // the overlap fraction of the tuning (0.35). None without offsets.
  std::optional<double> overlapFraction;
  // Accurate mode, a pair placed by phase correlation: the height of the
  // strips' correlation peak (near 1 for identical content) and its ratio to
  // the highest value away from it; none for any other placement.
  std::optional<double> phasePeak;
  std::optional<double> phaseClarity;
};

// Median absolute deviation of `values` around their median; 0 for one
// value. `values` must not be empty.
double medianAbsoluteDeviation(const std::vector<float>& values);

// The keypoint, match and spread figures of a pair whose strips gave `first`
// and `second` keypoints and `matches` good matches (query in the first
// strip); the overlap fraction is left for impliedOverlapFraction.
PairQuality pairQuality(const std::vector<cv::DMatch>& matches,
                        const std::vector<cv::KeyPoint>& first,
                        const std::vector<cv::KeyPoint>& second);

// (firstStripColumns − x_offset) / secondWidth: the overlap of a pair placed
// by `offsets` as a fraction of the second image's width.
double impliedOverlapFraction(int firstStripColumns, int secondWidth,
                              OffsetPair offsets);

}  // namespace pellmora
