// Offsets kept as fractions, for the accurate mode: the median displacement
// of the good matches is scaled to full size without being truncated.
// Offsets are in pixels of the full-size images, as in OffsetPair.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "stitcher/offset_pair.h"

namespace pellmora {

// Median in double precision: the middle value, or for an even count the
// mean of the two middle values. `values` must not be empty.
double fractionalMedian(std::vector<double> values);

// The offset pair from the good matches' displacements (p1 − p2 on the
// shrunk strips), each median scaled by 1/scale_factor and kept as a
// fraction. Throws PairFailure when there is no good match.
OffsetPair fractionalOffsetFromMatches(const std::vector<cv::DMatch>& matches,
                                       const std::vector<cv::KeyPoint>& first,
                                       const std::vector<cv::KeyPoint>& second);

// `offsets` rounded to a thousandth of a pixel, the precision the accurate
// mode logs, reports and places by (well below what it can measure).
OffsetPair toThousandths(OffsetPair offsets);
// A position rounded likewise, for the records of a run: the sums of
// rounded offsets carry binary fractions that would read 0.0360000000005.
cv::Point2d toThousandths(cv::Point2d position);

}  // namespace pellmora
