// Translation measurements of the accurate mode on a pair's overlap, at
// full resolution or on the shrunk grey strips. Offsets are an OffsetPair of
// full-size pixels, as calculate_offset gives them: the second image's left
// edge x_offset columns right of the first strip's left edge (column W1 − k
// of the first image, k the strip width), its top y_offset rows below the
// first image's top. Fractions are kept.
#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "stitcher/offset_pair.h"

namespace pellmora {

// The second image's top-left corner in the first image's columns and rows,
// and back.
cv::Point2d secondCorner(cv::Size first, cv::Size second, OffsetPair offsets);
OffsetPair offsetsOfCorner(cv::Size first, cv::Size second, cv::Point2d corner);

// The part of the first image that the second covers when placed by
// `offsets`, less a margin of `margin` pixels on every side, and at most
// `limit` in size around its centre. Empty when nothing is left.
cv::Rect overlapWindow(cv::Size first, cv::Size second, OffsetPair offsets,
                       int margin, cv::Size limit);

// The translation that best aligns `second` onto `first` near `seed`, by
// maximising the enhanced correlation coefficient over the overlap window
// (insensitive to a change of brightness or contrast) of their detail.
// None when the search does not converge, converges farther than
// `tolerance` pixels from the seed in either direction, or ends with a
// coefficient below `minimumCorrelation` (1: identical detail, 0:
// unrelated). The window is at most `windowLimit` in size.
std::optional<OffsetPair> refineTranslation(const cv::Mat& first,
                                            const cv::Mat& second,
                                            OffsetPair seed, double tolerance,
                                            double minimumCorrelation,
                                            cv::Size windowLimit);

// An overlap strip turned grey and shrunk by area, by the largest power of
// two that leaves it at most kCoarseRows rows high, for a coarse search
// that costs little next to the decode; `scale` is its size relative to the
// strip's (1: not shrunk).
inline constexpr int kCoarseRows = 512;
struct CoarseStrip {
  cv::Mat grey;
  double scale = 1.0;
};
CoarseStrip coarseStrip(const cv::Mat& strip);

// A phase correlation of the two grey strips of a pair, shrunk by
// `stripScale` (0.5: half size) and cut to the same size: full-size offsets, the height of the correlation peak (near 1
// for identical content, near 0 for unrelated content) and its clarity, the
// peak's height over that of the highest value away from it.
struct PhaseEstimate {
  OffsetPair offsets;
  double peak = 0;
  double clarity = 0;
};
PhaseEstimate phaseCorrelateStrips(const cv::Mat& firstGrey,
                                   const cv::Mat& secondGrey,
                                   double stripScale);

// The same phase correlation with its spectrum weighted by a Gaussian of
// kPhaseBandwidth cycles per pixel, for two blocks that already lie within
// a pixel or two of each other. The weighting leaves out the highest
// frequencies, where sensor noise and JPEG artefacts outweigh the detail
// of soft photographs, and makes the peak itself a Gaussian, whose centre
// a parabola through the logarithms of its three highest cells finds
// within a few hundredths of a pixel; a parabola through the plain values
// of an unweighted peak is pulled towards whole pixels by up to a few
// tenths. The clarity counts rivals beyond the broader peak's flanks.
inline constexpr double kPhaseBandwidth = 0.1;
PhaseEstimate bandLimitedPhase(const cv::Mat& firstGrey,
                               const cv::Mat& secondGrey, double stripScale);

}  // namespace pellmora
