#include "stitcher/accurate_offsets.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "image/buffer_pool.h"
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

// The fine step after the coarse one: a band-limited phase correlation of
// grey blocks cut from the overlap at full resolution, where the coarse
// estimate makes them correspond, and shrunk by the coarse strips' factor
// but by no more than kFineShrink. Shrunk by 4, blocks of at most
// kFineBlock place the pairs of 6-megapixel and 24-megapixel cores within
// 0.02 px on average and 0.11 px at most, flat and blurred ones included,
// at a tenth of what an iterative refinement at full resolution costs.
constexpr int kFineShrink = 4;
const cv::Size kFineBlock(256, 512);

cv::Mat bandOf(const cv::Mat& grey, bool enableMask) {
  if (!enableMask) return grey;
  const RowBand band = maskBand(grey.rows);
  return grey.rowRange(band.first, band.last + 1);
}

// `block` turned grey and shrunk by area by `shrink`, which divides its size.
cv::Mat shrunkGrey(const cv::Mat& block, int shrink) {
  cv::Mat grey = pooledMat();
  cv::cvtColor(block, grey, cv::COLOR_BGR2GRAY);
  if (shrink == 1) return grey;
  cv::Mat shrunk = pooledMat();
  cv::resize(grey, shrunk, cv::Size(grey.cols / shrink, grey.rows / shrink), 0,
             0, cv::INTER_AREA);
  return shrunk;
}

// `coarse` corrected by the band-limited phase correlation of the blocks
// that it makes correspond, within the mask's band of rows when
// `enableMask`; none when they do not fit in both images, the peak is not
// clear, or the correction is more than a coarse pixel.
std::optional<OffsetPair> fineOffsets(const cv::Mat& first,
                                      const cv::Mat& second, OffsetPair coarse,
                                      int coarseFactor, bool enableMask) {
  const int shrink = std::min(coarseFactor, kFineShrink);
  cv::Rect window = overlapWindow(first.size(), second.size(), coarse, 8,
                                  kFineBlock * shrink);
  if (enableMask) {
    const RowBand band = maskBand(first.rows);
    window &= cv::Rect(0, band.first, first.cols, band.last + 1 - band.first);
  }
  window.width -= window.width % shrink;
  window.height -= window.height % shrink;
  if (window.width < 32 * shrink || window.height < 32 * shrink) {
    return std::nullopt;
  }
  const cv::Point2d corner = secondCorner(first.size(), second.size(), coarse);
  const cv::Point rounded(static_cast<int>(std::lround(corner.x)),
                          static_cast<int>(std::lround(corner.y)));
  const cv::Rect inSecond = window - rounded;
  if ((inSecond & cv::Rect(cv::Point(), second.size())) != inSecond) {
    return std::nullopt;
  }
  const PhaseEstimate residual =
      bandLimitedPhase(shrunkGrey(first(window), shrink),
                       shrunkGrey(second(inSecond), shrink), 1.0 / shrink);
  if (residual.clarity < kClearCoarsePeak) return std::nullopt;
  // Content at column c of the first block lies at column c - x of the
  // second: the second image's corner is the rounded one moved by x.
  const OffsetPair fine = offsetsOfCorner(
      first.size(), second.size(),
      cv::Point2d(rounded.x + residual.offsets.x_offset,
                  rounded.y + residual.offsets.y_offset));
  if (!agree(fine, coarse, coarseFactor)) return std::nullopt;
  return fine;
}

// The coarse strips' phase correlation, made fine; none when its peak is
// not clear or the fine step fails.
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
  const std::optional<OffsetPair> fine =
      fineOffsets(first, second, phase.offsets,
                  static_cast<int>(std::lround(1.0 / coarse1.scale)),
                  enableMask);
  if (!fine) return std::nullopt;
  return AccurateOffsets{toThousandths(*fine),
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
    // An empty list counts as zero matches, which sends accurateOffsets to the phase correlation
    // instead of failing the pair here.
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
