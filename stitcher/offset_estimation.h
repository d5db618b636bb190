// The building blocks of a pair's offset measurement: overlap strips, the
// feature mask, SIFT features, the ratio test and the medians. Each follows
// the engine's fixed order and precision of operations.
#pragma once

#include <exception>
#include <opencv2/core.hpp>
#include <vector>

#include "common/platform/system.h"
#include "stitcher/offset_pair.h"

namespace pellmora {

// Width k of both overlap strips for a second image `secondWidth` columns
// wide: secondWidth × overlap in double precision, truncated toward zero.
int stripWidth(int secondWidth);

// The right overlap strip of `first` (its last k columns, or all of it when
// it is narrower) and the left strip of `second` (its first k columns), as
// views without copying. A strip width of 0 throws PairFailure.
cv::Mat firstStrip(const cv::Mat& first, int k);
cv::Mat secondStrip(const cv::Mat& second, int k);

// A strip resized by scale_factor in both directions (library default
// interpolation) and turned grey. Throws cv::Exception when the library
// refuses the size.
cv::Mat shrinkToGrey(const cv::Mat& strip);

// Rows [first, last] of a grey strip `rows` high that the feature mask opens:
// r = rows / 4 rounded half to even, band r .. rows - r - 1.
struct RowBand {
  int first;
  int last;
};
RowBand maskBand(int rows);

// The feature mask made from a first grey strip of `maskSize`, laid over a
// strip of `target` size: 255 in the band's rows and within the mask's
// columns, 0 elsewhere (so positions beyond the mask count as masked out).
cv::Mat featureMask(cv::Size maskSize, cv::Size target);

// Keypoints and SIFT descriptors of one grey strip.
struct StripFeatures {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
};

// SIFT with max_features and the library's other defaults, made for this
// call, run on `grey` with `mask` (empty: no mask).
StripFeatures detectFeatures(const cv::Mat& grey, const cv::Mat& mask);

// The features that detectFeatures(grey, mask) gives, taken from the
// unmasked features of the same strip: the detector keeps its best features
// before it applies the mask, so the masked result is this subset, in order.
StripFeatures keepWithinMask(const StripFeatures& unmasked,
                             const cv::Mat& mask);

// The second image's left strip, shrunk and grey, which depends on that
// image alone and so can be prepared ahead. A failure on the way is kept,
// to be raised where the measurement meets it (before any line).
struct LeftStrip {
  int stripColumns = 0;  // strip width k of the pair, from this image's width
  cv::Mat grey;          // empty when shrinking failed
  std::exception_ptr shrinkFailure;
};
LeftStrip shrinkLeftStrip(const cv::Mat& second);

// The ratio test, in double precision: nearest < 0.7 × second, strictly.
bool isGoodMatch(float nearest, float second);

// The k-nearest-neighbour search of the ratio test: FLANN's linear index or
// the brute-force matcher (NORM_L2, no cross-check). Both search every train
// descriptor and give the same neighbours at the same distances up to the
// rounding of their arithmetic, so their offsets differ only where that
// rounding or a tie decides.
enum class Matcher { Flann, BruteForce };

// The matcher of the platform the program runs on: brute force on Windows,
// FLANN elsewhere. A build for comparing its outputs with the Windows build's
// matches with brute force too (CMake's PELLMORA_BRUTE_FORCE_MATCHER).
constexpr Matcher platformMatcher() {
#ifdef PELLMORA_BRUTE_FORCE_MATCHER
  return Matcher::BruteForce;
#else
  return platform::kWindows ? Matcher::BruteForce : Matcher::Flann;
#endif
}

// The good matches of the first strip's descriptors (query) against the
// second's (train), in query order, found by `matcher` made for this call.
// Throws PairFailure when a query descriptor has fewer than two neighbours.
std::vector<cv::DMatch> goodMatches(const cv::Mat& queryDescriptors,
                                    const cv::Mat& trainDescriptors,
                                    Matcher matcher);

// Median in single precision: the middle value, or for an even count the
// two middle values added in single precision and halved. `values` must not
// be empty.
float singlePrecisionMedian(std::vector<float> values);

// A median truncated toward zero and scaled to full size (× 1/scale_factor).
double fullSizeOffset(float median);

// The displacement p1 − p2 of every good match, in single precision, in
// shrunk-strip pixels, in the order of the matches.
struct Displacements {
  std::vector<float> x;
  std::vector<float> y;
};
Displacements displacementsOf(const std::vector<cv::DMatch>& matches,
                              const std::vector<cv::KeyPoint>& first,
                              const std::vector<cv::KeyPoint>& second);

// The offset pair from the medians of the good matches' displacements.
// Throws PairFailure when there is no good match.
OffsetPair offsetFromMatches(const std::vector<cv::DMatch>& matches,
                             const std::vector<cv::KeyPoint>& first,
                             const std::vector<cv::KeyPoint>& second);

}  // namespace pellmora
