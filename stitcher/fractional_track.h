// Where the accurate mode puts each image: positions are kept as fractions
// along the whole core and rounded once, when the image is placed, so that
// rounding errors never add up. A position is an image's top-left corner in
// pixels of the core's frame, whose origin is the top-left corner of the
// first image placed; x to the right, y downward.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "stitcher/offset_pair.h"

namespace pellmora {

// The position of a pair's second image from its first image's position
// and size and the pair's offsets (as calculate_offset gives them).
cv::Point2d nextPosition(cv::Point2d first, cv::Size firstSize,
                         cv::Size secondSize, OffsetPair offsets);

// A position rounded to the nearest pixel, an exact half going up (right or
// down), whatever the sign.
cv::Point roundedPosition(cv::Point2d position);

// The step from an image's position to the next one's to assume for a pair
// that could not be measured: the median of each coordinate over the
// `measured` steps of the run, whatever the images' sizes, or the strip
// geometry (no offset) from an image of `firstSize` to one of `secondSize`
// when nothing has been measured.
cv::Point2d expectedStep(const std::vector<cv::Point2d>& measured,
                         cv::Size firstSize, cv::Size secondSize);

// The whole-pixel offsets that make placePair put an image of `second` size
// with its top-left corner at `target` onto a composite of `composite` size
// whose top-left pixel lies at `origin`, both in the core's frame.
OffsetPair compositeOffsets(cv::Point target, cv::Point origin,
                            cv::Size composite, cv::Size second);

}  // namespace pellmora
