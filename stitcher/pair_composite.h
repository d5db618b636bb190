// Pixel copying of one pair onto a new black canvas.
#pragma once

#include <opencv2/core.hpp>

#include "stitcher/placement.h"

namespace pellmora {

// A new black canvas of the placement's size holding the first image's
// columns before the seam and the second image's columns from
// partialImage on, each at its placement row. Throws PairFailure when the
// placement does not fit.
cv::Mat composePair(const cv::Mat& first, const cv::Mat& second,
                    const Placement& placement);

}  // namespace pellmora
