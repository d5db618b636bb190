// The feature search of a masked run in the accurate mode: the mask's band
// of rows is searched as a crop of the strip, so that the detector picks its
// strongest keypoints from the band itself rather than from the whole strip
// before the mask is applied.
#pragma once

#include <opencv2/core.hpp>

#include "stitcher/offset_estimation.h"

namespace pellmora {

// SIFT features of rows [band.first, band.last] of `grey` (clipped to its
// height), with positions counted from the top-left pixel of `grey`.
StripFeatures detectInBand(const cv::Mat& grey, RowBand band);

}  // namespace pellmora
