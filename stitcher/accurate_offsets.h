// The accurate mode's measurement of one pair: phase correlations of its
// overlap, coarse then fine, where their peaks are clear; elsewhere the
// fractional SIFT median of the two overlap strips' features, refined on
// the full-resolution overlap, or a phase correlation of the strips when
// SIFT finds too few matches. Offsets are an OffsetPair of full-size pixels
// between the pair's own two images, to a thousandth of a pixel.
#pragma once

#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "stitcher/offset_estimation.h"
#include "stitcher/offset_pair.h"
#include "stitcher/pair_quality.h"
#include "stitcher/translation_refinement.h"

namespace pellmora {

// How a pair's second image was placed in the accurate mode.
enum class PlacementMethod {
  Sift,              // the fractional SIFT median, not refined
  Refined,           // the SIFT median refined on the full-resolution overlap
  PhaseCorrelation,  // too few SIFT matches: the strips' phase correlation
  ExpectedStep,      // not measured: the median offsets of the core's pairs
};

// "SIFT", "refined", "phase correlation" or "expected step".
std::string placementMethodName(PlacementMethod method);

// Fewer good matches than this are too few for the SIFT median.
inline constexpr int kMinimumMatches = 6;
// A SIFT median whose matches' displacements spread further than this (their
// median absolute deviation, in full-size pixels) and that the refinement
// does not confirm is no estimate: sound pairs spread below 0.4 px.
inline constexpr double kWidestSiftSpread = 3.0;
// From this many good matches on, the SIFT median is an estimate that the
// phase correlation must agree with (fewer are mostly chance matches).
inline constexpr int kEstimateMatches = 3;
// How far, in full-size pixels, the phase correlation may lie from such an
// estimate, and a refinement from its seed.
inline constexpr double kAgreementTolerance = 4.0;
inline constexpr double kRefinementTolerance = 2.0;
// The least correlation of the refined overlaps' detail that is accepted:
// unrelated overlaps reach about 0.25, sound refinements 0.5 and more.
inline constexpr double kRefinementCorrelation = 0.4;
// The least clarity of a phase correlation peak that is accepted: unrelated
// strips stay below 1.6 (see the accuracy benchmark).
inline constexpr double kPeakClarity = 2.0;

struct AccurateOffsets {
  OffsetPair offsets;
  PlacementMethod method = PlacementMethod::Sift;
  // The phase correlation that placed the pair, when one did.
  std::optional<PhaseEstimate> phase;
};

// The offsets of `second` on `first`, two decoded images, coarse to fine:
// a phase correlation of their coarse strips (within the mask's band of
// rows when `enableMask`), made fine by a band-limited phase correlation
// of shrunk blocks of the overlap (see bandLimitedPhase); where either peak
// is not this clear, the SIFT features of their half-size strips found by
// `matcher` (see accurateOffsets), each search holding `featureTurn`.
// `quality` gets SIFT's figures when SIFT ran, and the implied overlap.
// Throws as accurateOffsets does.
inline constexpr double kClearCoarsePeak = 3.0;
AccurateOffsets measurePair(const cv::Mat& first, const cv::Mat& second,
                            bool enableMask, Matcher matcher,
                            std::mutex& featureTurn,
                            std::optional<PairQuality>& quality);

// The good matches of two strips' features found by `matcher`, none when
// the second strip has a single descriptor.
std::vector<cv::DMatch> matchesOrNone(const StripFeatures& first,
                                      const StripFeatures& second,
                                      Matcher matcher);

// The offsets of `second` on `first` from their shrunk grey strips, the
// strips' keypoints and their good `matches`. Throws PairFailure when SIFT
// finds too few matches, or matches that disagree, and the phase
// correlation has no clear peak or disagrees with SIFT.
AccurateOffsets accurateOffsets(
    const cv::Mat& first, const cv::Mat& second, const cv::Mat& firstGrey,
    const cv::Mat& secondGrey, const std::vector<cv::DMatch>& matches,
    const std::vector<cv::KeyPoint>& firstKeypoints,
    const std::vector<cv::KeyPoint>& secondKeypoints);

}  // namespace pellmora
