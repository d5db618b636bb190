// How far to trust each seam of a run: a pure judgement over the quality
// figures the engine measured, the placements and which pairs failed. A pair
// that did not stitch is failed; a stitched pair is suspect when one of the
// rules below names a reason, and good otherwise. Each placement is judged
// by the evidence of the method that made it: SIFT's matches, or a phase
// correlation's peak. The thresholds were chosen by measurement on
// synthetic cores (see README, "Checking the seams").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stitcher/pair_quality.h"
#include "stitcher/stitcher.h"

namespace pellmora {

// The thresholds of the suspect rules.
struct SuspectThresholds {
  int fewestGoodMatches = 5;  // fewer good matches than this: few_matches
  double widestSpread = 3.0;  // a spread (MAD, px) above this: wide_spread
  // An implied overlap further than this (fraction of the image width) from
  // the median of the run's stitched pairs: overlap_unlike_run.
  double overlapTolerance = 0.05;
  // A vertical step between the two images of more than this fraction of the
  // second image's height: large_y_step.
  double largestYStep = 0.05;
  // A phase correlation peak less than this many times as high as the
  // highest value away from it: weak_peak.
  double leastPeakClarity = 3.0;
};

// What the rules look at for one pair.
struct PairEvidence {
  bool stitched = false;
  // The pair was measured against the composite and the pair before it
  // failed, so the composite's right end is not the image before its second
  // one and no overlap is to be expected.
  bool followsFailedPair = false;
  std::optional<PairQuality> quality;
  // The second image's top minus the top of the image it was joined onto,
  // as a fraction of the second image's height.
  std::optional<double> yStep;
  // The median implied overlap of the run's stitched pairs.
  std::optional<double> runOverlap;
  // Accurate mode: how the second image was placed; SIFT's figures count
  // for a SIFT placement only, the peak's for a phase correlation only.
  std::optional<PlacementMethod> method;
  // The decoder warned of one of the pair's images (cut short, corrupt):
  // part of what was matched or shown may be filled in.
  bool damagedImage = false;
};

// The reasons that make a stitched pair suspect, in the order of the rules:
// "damaged_image", "after_failed_pair", "few_matches", "wide_spread",
// "weak_peak", "overlap_unlike_run", "large_y_step". Empty for a pair that
// did not stitch.
std::vector<std::string> suspectReasons(
    const PairEvidence& pair, const SuspectThresholds& thresholds = {});

enum class SeamVerdict { Good, Suspect, Failed };

// "good", "suspect" or "failed".
std::string verdictName(SeamVerdict verdict);

struct PairJudgement {
  SeamVerdict verdict = SeamVerdict::Good;
  std::vector<std::string> reasons;  // why suspect; empty otherwise
};

// The evidence of every pair of `batch`, in pair order, drawn from its
// results and placements.
std::vector<PairEvidence> evidenceOf(const BatchResult& batch);

// The judgement of every pair of `batch`, in pair order.
std::vector<PairJudgement> judgePairs(const BatchResult& batch);

}  // namespace pellmora
