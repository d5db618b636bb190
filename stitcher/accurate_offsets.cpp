#include "stitcher/accurate_offsets.h"

#include <cmath>

#include "stitcher/fractional_offset.h"
#include "stitcher/pair_quality.h"
#include "stitcher/tuning.h"

namespace pellmora {

std::string placementMethodName(PlacementMethod method) {
  switch (method) {
    case PlacementMethod::Sift:
      return "SIFT";
    case PlacementMethod::Refined:
      return "refined";
    case PlacementMethod::PhaseCorrelation:
      return "phase correlation";
    case PlacementMethod::ExpectedStep:
      return "expected step";
  }
  return "";
}

namespace {

// The refinement window: large enough for a sound estimate on sparse
// detail, small enough to cost little next to the feature search.
const cv::Size kRefinementWindow(768, 1024);

bool agree(OffsetPair a, OffsetPair b) {
  return std::fabs(a.x_offset - b.x_offset) <= kAgreementTolerance &&
         std::fabs(a.y_offset - b.y_offset) <= kAgreementTolerance;
}

bool matchesDisagree(const std::vector<cv::DMatch>& matches,
                     const std::vector<cv::KeyPoint>& first,
                     const std::vector<cv::KeyPoint>& second) {
  const Displacements displacements = displacementsOf(matches, first, second);
  const double toFullSize = 1.0 / scaleFactor();
  return medianAbsoluteDeviation(displacements.x) * toFullSize >
             kWidestSiftSpread ||
         medianAbsoluteDeviation(displacements.y) * toFullSize >
             kWidestSiftSpread;
}

}  // namespace

std::vector<cv::DMatch> matchesOrNone(const StripFeatures& first,
                                      const StripFeatures& second,
                                      Matcher matcher) {
  try {
    return goodMatches(first.descriptors, second.descriptors, matcher);
  } catch (const PairFailure&) {
    return {};
  }
}

AccurateOffsets accurateOffsets(
    const cv::Mat& first, const cv::Mat& second, const cv::Mat& firstGrey,
    const cv::Mat& secondGrey, const std::vector<cv::DMatch>& matches,
    const std::vector<cv::KeyPoint>& firstKeypoints,
    const std::vector<cv::KeyPoint>& secondKeypoints) {
  const int count = static_cast<int>(matches.size());
  std::optional<OffsetPair> sift;
  if (count >= kEstimateMatches) {
    sift =
        fractionalOffsetFromMatches(matches, firstKeypoints, secondKeypoints);
  }
  if (count >= kMinimumMatches) {
    const std::optional<OffsetPair> refined =
        refineTranslation(first, second, *sift, kRefinementTolerance,
                          kRefinementCorrelation, kRefinementWindow);
    if (refined)
      return {toThousandths(*refined), PlacementMethod::Refined, std::nullopt};
    if (!matchesDisagree(matches, firstKeypoints, secondKeypoints)) {
      return {toThousandths(*sift), PlacementMethod::Sift, std::nullopt};
    }
    // Matches of turned or repeated content: their median is no estimate.
    sift.reset();
  }
  const PhaseEstimate phase = phaseCorrelateStrips(firstGrey, secondGrey);
  if (phase.clarity < kPeakClarity) {
    throw PairFailure("too few matches, and no clear phase correlation peak");
  }
  if (sift && !agree(*sift, phase.offsets)) {
    throw PairFailure("too few matches, and the phase correlation disagrees");
  }
  const std::optional<OffsetPair> refined =
      refineTranslation(first, second, phase.offsets, kRefinementTolerance,
                        kRefinementCorrelation, kRefinementWindow);
  return {toThousandths(refined.value_or(phase.offsets)),
          PlacementMethod::PhaseCorrelation, phase};
}

}  // namespace pellmora
