/*
 * Cuts the overlap of a pair at its middle and sizes the canvas from the two cuts and the height
 * gained so far. A negative y offset moves the first image down instead of the second and adds its
 * whole pixels to maxOffset.
 */
#include "stitcher/placement.h"

#include <cmath>

#include "stitcher/tuning.h"

namespace pellmora {

Placement placePair(cv::Size first, cv::Size second, OffsetPair offsets,
                    double maxOffset) {
  const double w1 = first.width;
  const double w2 = second.width;
  Placement p;
  p.x_seam = static_cast<int>((w1 - ((w2 * overlapFraction()) * 0.5)) +
                              offsets.x_offset);
  // Truncated separately from x_seam: at width 1400 the half overlap is just under 245, giving 244
  // here.
  p.partialImage = static_cast<int>((w2 * overlapFraction()) * 0.5);
  if (offsets.y_offset > maxOffset) maxOffset = offsets.y_offset;
  const int width = p.x_seam + (second.width - p.partialImage);
  const int height = second.height + static_cast<int>(maxOffset);
  p.fits = p.x_seam >= 0 && p.x_seam <= first.width && first.height <= height;
  if (offsets.y_offset < 0.0) {
    const int t = static_cast<int>(std::fabs(offsets.y_offset));
    p.canvas = cv::Size(width, height + t);
    maxOffset = maxOffset + t;
    p.firstRow = t;
    p.secondRow = 0;
  } else {
    p.canvas = cv::Size(width, height);
    p.firstRow = 0;
    p.secondRow = static_cast<int>(offsets.y_offset);
  }
  p.maxOffset = maxOffset;
  return p;
}

}  // namespace pellmora
