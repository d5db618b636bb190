#include "stitcher/accurate_offsets.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "stitcher/band_search.h"
#include "stitcher/fractional_offset.h"
#include "stitcher/pair_quality.h"
#include "stitcher/translation_refinement.h"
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

bool agree(OffsetPair a, OffsetPair b, double tolerance) {
  return std::fabs(a.x_offset - b.x_offset) <= tolerance &&
         std::fabs(a.y_offset - b.y_offset) <= tolerance;
}

// The windows of the steps after the coarse one, in the middle of the
// overlap: a phase correlation at full resolution, which brings the coarse
// estimate to within a fraction of a pixel, then the refinement. Smaller
// refinement windows, or windows moved to where the coarse strip has the
// most detail, cost less but err by up to 0.5 px on sparse detail.
const cv::Size kFinePhaseWindow(256, 256);

// How much the refinement after the coarse step shrinks the detail: by two
// for images of fewer rows than this, whose decode costs less than a
// refinement at full resolution; large photographs, whose decode costs
// several times as much, keep their full precision (within 0.05 px rather
// than 0.3 px on 24-megapixel cores).
constexpr int kFullResolutionRows = 3000;
int fineShrink(const cv::Mat& image) {
  return image.rows >= kFullResolutionRows ? 1 : 2;
}

cv::Mat bandOf(const cv::Mat& grey, bool enableMask) {
  if (!enableMask) return grey;
  const RowBand band = maskBand(grey.rows);
  return grey.rowRange(band.first, band.last + 1);
}

// `coarse` corrected by a phase correlation of the full-resolution blocks
// that it makes correspond; none when they do not fit in both images or the
// peak is not clear.
std::optional<OffsetPair> finePhase(const cv::Mat& first,
                                    const cv::Mat& second, OffsetPair coarse) {
  const cv::Rect window = overlapWindow(first.size(), second.size(), coarse, 8,
                                        kFinePhaseWindow);
  if (window.width < 32 || window.height < 32) return std::nullopt;
  const cv::Point2d corner = secondCorner(first.size(), second.size(), coarse);
  const cv::Point rounded(static_cast<int>(std::lround(corner.x)),
                          static_cast<int>(std::lround(corner.y)));
  const cv::Rect inSecond = window - rounded;
  if ((inSecond & cv::Rect(cv::Point(), second.size())) != inSecond) {
    return std::nullopt;
  }
  cv::Mat block1, block2;
  cv::cvtColor(first(window), block1, cv::COLOR_BGR2GRAY);
  cv::cvtColor(second(inSecond), block2, cv::COLOR_BGR2GRAY);
  const PhaseEstimate residual = phaseCorrelateStrips(block1, block2, 1.0);
  if (residual.clarity < kClearCoarsePeak) return std::nullopt;
  // Content at column c of the first block lies at column c - x of the
  // second: the second image's corner is the rounded one moved by x.
  return offsetsOfCorner(first.size(), second.size(),
                         cv::Point2d(rounded.x + residual.offsets.x_offset,
                                     rounded.y + residual.offsets.y_offset));
}

// The coarse strips' phase correlation, refined at full resolution; none
// when its peak is not clear or the refinement fails.
std::optional<AccurateOffsets> coarseToFine(const cv::Mat& first,
                                            const cv::Mat& second,
                                            const cv::Mat& firstStripView,
                                            const cv::Mat& secondStripView,
                                            bool enableMask) {
  const CoarseStrip coarse1 = coarseStrip(firstStripView);
  const CoarseStrip coarse2 = coarseStrip(secondStripView);
  const PhaseEstimate phase =
      phaseCorrelateStrips(bandOf(coarse1.grey, enableMask),
                           bandOf(coarse2.grey, enableMask), coarse1.scale);
  if (phase.clarity < kClearCoarsePeak) return std::nullopt;
  // The coarse peak lies within a shrunk pixel of the truth (within one
  // full-size pixel on the cores measured), the fine one within a pixel; a
  // refinement that moves farther than kRefinementTolerance has followed
  // something other than the overlap's detail.
  std::optional<OffsetPair> fine = finePhase(first, second, phase.offsets);
  if (fine && !agree(*fine, phase.offsets, 1.0 / coarse1.scale)) fine.reset();
  const std::optional<OffsetPair> refined = refineTranslation(
      first, second, fine.value_or(phase.offsets), kRefinementTolerance,
      kRefinementCorrelation, kRefinementWindow, fineShrink(first));
  if (!refined) return std::nullopt;
  return AccurateOffsets{toThousandths(*refined),
                         PlacementMethod::PhaseCorrelation, phase};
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

AccurateOffsets measurePair(const cv::Mat& first, const cv::Mat& second,
                            bool enableMask, Matcher matcher,
                            std::mutex& featureTurn,
                            std::optional<PairQuality>& quality) {
  const int k = stripWidth(second.cols);
  const cv::Mat strip1 = firstStrip(first, k);
  const cv::Mat strip2 = secondStrip(second, k);
  const auto overlap = [&](const AccurateOffsets& found) {
    if (!quality) quality = PairQuality();
    quality->overlapFraction = impliedOverlapFraction(
        std::min(k, first.cols), second.cols, found.offsets);
    if (found.phase) {
      quality->phasePeak = found.phase->peak;
      quality->phaseClarity = found.phase->clarity;
    }
    return found;
  };
  if (const std::optional<AccurateOffsets> found =
          coarseToFine(first, second, strip1, strip2, enableMask)) {
    return overlap(*found);
  }
  const cv::Mat grey1 = shrinkToGrey(strip1);
  const cv::Mat grey2 = shrinkToGrey(strip2);
  // A masked run searches the band of each strip by itself.
  const RowBand band = maskBand(grey1.rows);
  const auto search = [&](const cv::Mat& grey) {
    const std::lock_guard turn(featureTurn);
    return enableMask ? detectInBand(grey, band)
                      : detectFeatures(grey, cv::Mat());
  };
  const StripFeatures features1 = search(grey1);
  const StripFeatures features2 = search(grey2);
  const std::vector<cv::DMatch> matches =
      matchesOrNone(features1, features2, matcher);
  quality = pairQuality(matches, features1.keypoints, features2.keypoints);
  return overlap(accurateOffsets(first, second, grey1, grey2, matches,
                                 features1.keypoints, features2.keypoints));
}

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
  const PhaseEstimate phase = phaseCorrelateStrips(firstGrey, secondGrey, scaleFactor());
  if (phase.clarity < kPeakClarity) {
    throw PairFailure("too few matches, and no clear phase correlation peak");
  }
  if (sift && !agree(*sift, phase.offsets, kAgreementTolerance)) {
    throw PairFailure("too few matches, and the phase correlation disagrees");
  }
  const std::optional<OffsetPair> refined =
      refineTranslation(first, second, phase.offsets, kRefinementTolerance,
                        kRefinementCorrelation, kRefinementWindow);
  return {toThousandths(refined.value_or(phase.offsets)),
          PlacementMethod::PhaseCorrelation, phase};
}

}  // namespace pellmora
