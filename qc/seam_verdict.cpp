/*
 * Turns a batch result into one verdict per pair in two steps: evidenceOf gathers what the rules
 * need from pairs and placements, then suspectReasons applies the thresholds to each pair by
 * itself. The run's median overlap needs all pairs, so it is found before any evidence is built.
 */
#include "qc/seam_verdict.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace pellmora {
namespace {

// Takes a copy because it sorts. An even count gives the mean of the middle two: 0.2, 0.3, 0.4 and
// 0.9 give 0.35.
std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace

std::vector<std::string> suspectReasons(const PairEvidence& pair,
                                        const SuspectThresholds& thresholds) {
  std::vector<std::string> reasons;
  if (!pair.stitched) return reasons;
  if (pair.damagedImage) reasons.emplace_back("damaged_image");
  if (pair.followsFailedPair) reasons.emplace_back("after_failed_pair");
  if (pair.quality) {
    const PairQuality& q = *pair.quality;
    // A pair without a method is judged by its matches, like a SIFT placement. An unmeasured
    // spread counts as 0 and passes, whereas an unmeasured clarity counts as 0 and is weak under
    // the default threshold.
    const bool byPhase = pair.method == PlacementMethod::PhaseCorrelation;
    if (!byPhase) {
      if (q.goodMatches < thresholds.fewestGoodMatches) {
        reasons.emplace_back("few_matches");
      }
      if (q.spreadX.value_or(0) > thresholds.widestSpread ||
          q.spreadY.value_or(0) > thresholds.widestSpread) {
        reasons.emplace_back("wide_spread");
      }
    } else if (q.phaseClarity.value_or(0) < thresholds.leastPeakClarity) {
      reasons.emplace_back("weak_peak");
    }
    // Either overlap may be missing, and then the rule is silent. An overlap of 0.237 in a run of
    // 0.35 is 0.113 off and is named.
    if (q.overlapFraction && pair.runOverlap &&
        std::fabs(*q.overlapFraction - *pair.runOverlap) >
            thresholds.overlapTolerance) {
      reasons.emplace_back("overlap_unlike_run");
    }
  }
  if (pair.yStep && std::fabs(*pair.yStep) > thresholds.largestYStep) {
    reasons.emplace_back("large_y_step");
  }
  return reasons;
}

std::string verdictName(SeamVerdict verdict) {
  switch (verdict) {
    case SeamVerdict::Good:
      return "good";
    case SeamVerdict::Suspect:
      return "suspect";
    case SeamVerdict::Failed:
      return "failed";
  }
  return {};
}

std::vector<PairEvidence> evidenceOf(const BatchResult& batch) {
  // Each placed image but the first was joined onto the one placed before.
  std::map<std::string, std::size_t> placedAt;
  for (std::size_t i = 0; i < batch.placements.size(); ++i) {
    // If a path was placed twice, the later placement wins.
    placedAt[batch.placements[i].path] = i;
  }
  std::vector<double> overlaps;
  for (const PairResult& pair : batch.pairs) {
    if (pair.stitched && pair.quality && pair.quality->overlapFraction) {
      overlaps.push_back(*pair.quality->overlapFraction);
    }
  }
  const std::optional<double> runOverlap = median(overlaps);

  std::vector<PairEvidence> evidence;
  for (std::size_t i = 0; i < batch.pairs.size(); ++i) {
    const PairResult& pair = batch.pairs[i];
    PairEvidence e;
    e.stitched = pair.stitched;
    e.damagedImage = !pair.damagedImages.empty();
    // An accurate pair is measured between its own two images.
    e.followsFailedPair = !pair.method && i > 0 && !batch.pairs[i - 1].stitched;
    e.method = pair.method;
    e.quality = pair.quality;
    e.runOverlap = runOverlap;
    const auto placed = placedAt.find(pair.second);
    // The image placed first has none before it to measure a step against.
    if (pair.stitched && placed != placedAt.end() && placed->second > 0) {
      const ImagePlacement& second = batch.placements[placed->second];
      const ImagePlacement& first = batch.placements[placed->second - 1];
      if (second.size.height > 0) {
        // The cast comes before the division, or integers would cut the step to 0: 2 rows of 80
        // are 0.025.
        e.yStep = static_cast<double>(second.y - first.y) / second.size.height;
      }
    }
    evidence.push_back(std::move(e));
  }
  return evidence;
}

std::vector<PairJudgement> judgePairs(const BatchResult& batch) {
  std::vector<PairJudgement> judgements;
  for (const PairEvidence& evidence : evidenceOf(batch)) {
    PairJudgement judgement;
    judgement.reasons = suspectReasons(evidence);
    // Failure is asked first: a failed pair has no reasons and would otherwise come out as good.
    judgement.verdict = !evidence.stitched          ? SeamVerdict::Failed
                        : judgement.reasons.empty() ? SeamVerdict::Good
                                                    : SeamVerdict::Suspect;
    judgements.push_back(std::move(judgement));
  }
  return judgements;
}

}  // namespace pellmora
