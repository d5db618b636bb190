// Fusion of the exposures of one position into one image that is sharp
// wherever any exposure is. Each pixel's weight per exposure comes from a
// focus measure (local energy of the Laplacian, smoothed); the exposures,
// their mean brightness per channel evened out, are
// blended in Laplacian pyramids under Gaussian pyramids of those weights, so
// that the change from one exposure to the next leaves neither seams nor
// halos, and colour and brightness stay those of the exposures.
//
// The image is fused in square tiles, each with a margin around it, and
// placed on the grid of the coarsest pyramid level, so that tiles agree with
// each other; tiles run in parallel on the current task arena.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace pellmora {

struct FusionSettings {
  int levels = 5;             // pyramid levels below full resolution
  int tileSide = 384;         // pixels of result per tile and side
  int margin = 32;            // pixels of context on each side of a tile
  double detailSigma = 1;     // smoothing before the Laplacian, against noise
  double focusSigma = 4;      // smoothing of the Laplacian's energy
  double sharpnessPower = 12;  // how strongly the sharpest exposure wins
};

// Exposure `i` is read through `warps[i]` (from result to exposure pixel
// coordinates, as exposure_alignment.h estimates them) or as it is when that
// is empty. Every exposure is CV_8UC3 of one size; the result is too.
cv::Mat fuseExposures(const std::vector<cv::Mat>& exposures,
                      const std::vector<std::optional<cv::Matx23d>>& warps,
                      const FusionSettings& settings = {});

// Per pixel, how sharp `patch` (CV_8UC3 or CV_32FC3) is there: CV_32F,
// higher is sharper.
cv::Mat focusMeasure(const cv::Mat& patch, const FusionSettings& settings);

}  // namespace pellmora
