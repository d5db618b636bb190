// Alignment of the exposures of one position to a reference exposure. The
// exposures differ by small shifts and, through focus breathing, a slight
// change of scale. A warp is a 2×3 affine map from pixel coordinates of the
// reference (pixel centres at whole numbers) to those of the exposure, in
// full-resolution pixels: warping the exposure by it lays it over the
// reference. It is estimated by ECC on reduced grey images, coarse to fine.
#pragma once

#include <opencv2/core.hpp>

#include "stacker/stacking_script.h"

namespace pellmora {

enum class MotionModel { none, translation, euclidean, affine };

// The model that corrects what `switches` ask for: shift alone a
// translation, rotation without scale a rotation and shift, scale an affine
// map; nothing switched on, none.
MotionModel motionModel(const AlignmentSwitches& switches);

// A grey copy of an exposure at two reduced sizes, ready for estimating.
struct AlignmentImage {
  cv::Size fullSize;
  cv::Mat fine;    // longer side at most kFineSide pixels
  cv::Mat coarse;  // half of fine
};
constexpr int kFineSide = 1024;

AlignmentImage alignmentImage(const cv::Mat& exposure);

enum class AlignmentOutcome {
  unchanged,    // no pixel moves by as much as a fifth of a pixel
  corrected,    // warp holds the correction
  implausible,  // the estimate failed or moved too far; exposure left as is
};

struct AlignmentEstimate {
  AlignmentOutcome outcome = AlignmentOutcome::unchanged;
  cv::Matx23d warp{1, 0, 0, 0, 1, 0};
};

// The warp laying `exposure` over `reference` (both of one full size).
AlignmentEstimate estimateAlignment(const AlignmentImage& reference,
                                    const AlignmentImage& exposure,
                                    MotionModel model);

}  // namespace pellmora
