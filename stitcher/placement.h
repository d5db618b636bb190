// Where the two images of a pair go on the new composite: pure arithmetic
// on sizes and offsets, separate from measuring offsets and copying pixels.
#pragma once

#include <opencv2/core.hpp>

#include "stitcher/offset_pair.h"

namespace pellmora {

struct Placement {
  int x_seam = 0;        // canvas columns before it come from the first image
  int partialImage = 0;  // left columns of the second image left out
  cv::Size canvas;       // size of the new composite
  int firstRow = 0;      // canvas row of the first image's top row
  int secondRow = 0;     // canvas row of the second image's top row
  double maxOffset = 0;  // the Stitcher's maxOffset after this pair
  // Whether the first image's block lies inside the canvas: 0 <= x_seam <= W1
  // and H1 <= H2 + trunc(maxOffset after the vertical maximum). The second
  // image's block then always fits.
  bool fits = false;
};

// The placement of a pair with images of `first` and `second` size, the
// measured `offsets` and the Stitcher's `maxOffset` before the pair, computed
// in the engine's fixed order and precision. `maxOffset` of the result is
// kept by the Stitcher even when the placement does not fit.
Placement placePair(cv::Size first, cv::Size second, OffsetPair offsets,
                    double maxOffset);

}  // namespace pellmora
