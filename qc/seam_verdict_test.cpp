/*
 * Checks the judgement at two levels. The table feeds hand-made evidence straight to the rules,
 * one case per situation, and compares the full list of reasons. The JudgePairs tests start from a
 * whole batch, so that they also cover how evidence is drawn from the order of pairs and
 * placements. The small builders fill in plausible figures, so that each case differs from a clean
 * pair only where it means to.
 */
#include "qc/seam_verdict.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

// The keypoint counts are filler, as no rule reads them; the four arguments are the figures that
// the rules compare with a threshold or with the run.
PairQuality quality(int good, double spreadX, double spreadY, double overlap) {
  PairQuality q;
  q.keypoints1 = q.keypoints2 = 500;
  q.goodMatches = good;
  q.spreadX = spreadX;
  q.spreadY = spreadY;
  q.overlapFraction = overlap;
  return q;
}

// A pair that SIFT could not match, placed by the strips' phase correlation.
PairQuality phaseQuality(double clarity, double overlap) {
  PairQuality q;
  q.keypoints1 = q.keypoints2 = 40;
  // No good matches would mean few_matches if the pair were judged as a SIFT placement, so a case
  // without that reason shows that the method was respected.
  q.goodMatches = 0;
  q.overlapFraction = overlap;
  q.phasePeak = 0.3;
  q.phaseClarity = clarity;
  return q;
}

constexpr auto kByPhase = PlacementMethod::PhaseCorrelation;

// The last two arguments default to a pair without a placement method and with undamaged images,
// which is judged by its matches.
PairEvidence evidence(bool stitched, bool followsFailedPair,
                      std::optional<PairQuality> quality,
                      std::optional<double> yStep,
                      std::optional<double> runOverlap,
                      std::optional<PlacementMethod> method = std::nullopt,
                      bool damagedImage = false) {
  PairEvidence e;
  e.stitched = stitched;
  e.followsFailedPair = followsFailedPair;
  e.quality = quality;
  e.yStep = yStep;
  e.runOverlap = runOverlap;
  e.method = method;
  e.damagedImage = damagedImage;
  return e;
}

// One row of the table: the evidence and the exact reasons expected from it, none for a pair that
// is good or failed.
struct RuleCase {
  const char* label;
  PairEvidence evidence;
  std::vector<std::string> reasons;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }

class SuspectRules : public ::testing::TestWithParam<RuleCase> {};

// Whole lists are compared, so a missing, extra or misplaced reason fails. The case at the limits
// holds the comparisons strict: 5 matches, spreads of 3.0 and a step of -0.05 still pass, and an
// overlap of 0.399 is 0.049 from the run's 0.35, just inside the tolerance.
TEST_P(SuspectRules, NameEveryReasonInRuleOrder) {
  EXPECT_EQ(suspectReasons(GetParam().evidence), GetParam().reasons);
}

// Clean pairs of the measured cores: hundreds of matches, spreads below a
// pixel, overlaps within 0.03 of the run's, steps within 2 % of the height.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuspectRules,
    ::testing::Values(
        RuleCase{
            "clean",
            evidence(true, false, quality(300, 0.1, 0.1, 0.35), 0.01, 0.35),
            {}},
        RuleCase{
            "clean_at_the_limits",
            evidence(true, false, quality(5, 3.0, 3.0, 0.399), -0.05, 0.35),
            {}},
        RuleCase{"failed_pairs_are_never_suspect",
                 evidence(false, true, quality(1, 90, 90, 0.9), 0.5, 0.35),
                 {}},
        RuleCase{"after_a_failed_pair",
                 evidence(true, true, quality(300, 0.1, 0.1, 0.35), 0.0, 0.35),
                 {"after_failed_pair"}},
        RuleCase{"four_matches",
                 evidence(true, false, quality(4, 0.1, 0.1, 0.35), 0.0, 0.35),
                 {"few_matches"}},
        RuleCase{"spread_in_x",
                 evidence(true, false, quality(50, 3.5, 0.1, 0.35), 0.0, 0.35),
                 {"wide_spread"}},
        RuleCase{"spread_in_y",
                 evidence(true, false, quality(50, 0.1, 7.8, 0.35), 0.0, 0.35),
                 {"wide_spread"}},
        RuleCase{"overlap_below_the_run",
                 evidence(true, false, quality(50, 0.1, 0.1, 0.237), 0.0, 0.35),
                 {"overlap_unlike_run"}},
        RuleCase{"overlap_of_a_narrow_rig_is_fine",
                 evidence(true, false, quality(50, 0.1, 0.1, 0.25), 0.0, 0.249),
                 {}},
        RuleCase{
            "step_up",
            evidence(true, false, quality(50, 0.1, 0.1, 0.35), -0.064, 0.35),
            {"large_y_step"}},
        RuleCase{
            "false_contact_after_a_damaged_image",
            evidence(true, true, quality(3, 151.0, 125.0, 0.29), 0.135, 0.35),
            {"after_failed_pair", "few_matches", "wide_spread",
             "overlap_unlike_run", "large_y_step"}},
        RuleCase{"no_figures_only_the_order_counts",
                 evidence(true, true, std::nullopt, std::nullopt, std::nullopt),
                 {"after_failed_pair"}},
        RuleCase{
            "phase_correlation_needs_no_matches",
            evidence(true, false, phaseQuality(9.0, 0.35), 0.0, 0.35, kByPhase),
            {}},
        RuleCase{
            "phase_correlation_with_a_rival_peak",
            evidence(true, false, phaseQuality(2.2, 0.35), 0.0, 0.35, kByPhase),
            {"weak_peak"}},
        RuleCase{"phase_correlation_against_the_run",
                 evidence(true, false, phaseQuality(9.0, 0.28), 0.08, 0.35,
                          kByPhase),
                 {"overlap_unlike_run", "large_y_step"}},
        RuleCase{"an_image_cut_short_though_well_matched",
                 evidence(true, false, quality(300, 0.1, 0.1, 0.35), 0.0, 0.35,
                          std::nullopt, true),
                 {"damaged_image"}},
        RuleCase{"a_damaged_image_after_a_failed_pair",
                 evidence(true, true, quality(300, 0.1, 0.1, 0.35), 0.0, 0.35,
                          std::nullopt, true),
                 {"damaged_image", "after_failed_pair"}},
        RuleCase{"a_sift_placement_by_its_matches",
                 evidence(true, false, quality(4, 0.1, 0.1, 0.35), 0.0, 0.35,
                          PlacementMethod::Refined),
                 {"few_matches"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A failed pair gets quality figures as well, good ones even, so its verdict can come only from
// the stitched flag.
PairResult pair(const std::string& first, const std::string& second,
                bool stitched, double overlap,
                std::optional<PlacementMethod> method = std::nullopt) {
  PairResult result;
  result.method = method;
  result.first = first;
  result.second = second;
  result.offsets = OffsetPair{};
  result.quality = quality(200, 0.1, 0.1, overlap);
  result.stitched = stitched;
  if (!stitched) result.failure = "cannot read " + second;
  return result;
}

// A core whose third image is damaged: pair 1 fails, pair 2 joins the fourth
// image onto the second one and is suspect for that alone.
TEST(JudgePairs, FlagTheFailedPairAndTheContactAfterIt) {
  BatchResult batch;
  // All overlaps equal the median and all matches are plentiful, which leaves the failure before
  // the third pair as the only thing that can make it suspect.
  batch.pairs = {pair("a", "b", true, 0.35), pair("b", "c", false, 0.35),
                 pair("c", "d", true, 0.35), pair("d", "e", true, 0.35)};
  // Image c is missing, so d follows b directly and its step is (2 - 2) / 80 = 0. The other steps
  // are 2 / 80 = 0.025 and -0.025, within the 0.05 allowed.
  batch.placements = {{"a", 0, 0, 0, {100, 80}},
                      {"b", 65, 2, 82, {100, 80}},
                      {"d", 130, 2, 147, {100, 80}},
                      {"e", 195, 0, 212, {100, 80}}};
  const std::vector<PairJudgement> judged = judgePairs(batch);
  // Stops here on a wrong count, before the lines below index past the end.
  ASSERT_EQ(judged.size(), 4u);
  EXPECT_EQ(judged[0].verdict, SeamVerdict::Good);
  EXPECT_EQ(judged[1].verdict, SeamVerdict::Failed);
  EXPECT_EQ(judged[2].verdict, SeamVerdict::Suspect);
  EXPECT_EQ(judged[2].reasons, std::vector<std::string>{"after_failed_pair"});
  // The mark does not spread: only the pair right after the failure is suspect, since this one
  // follows a stitched pair.
  EXPECT_EQ(judged[3].verdict, SeamVerdict::Good);
}

// In the accurate mode every pair is measured between its own two images:
// a failed pair before it changes nothing of its evidence.
TEST(JudgePairs, FlagNoAccuratePairForTheFailureBeforeIt) {
  constexpr auto kRefined = PlacementMethod::Refined;
  BatchResult batch;
  // A set method is what tells an accurate pair from a default one; the same failure without it
  // would mark the third pair after_failed_pair.
  batch.pairs = {pair("a", "b", true, 0.35, kRefined),
                 pair("b", "c", false, 0.35, PlacementMethod::ExpectedStep),
                 pair("c", "d", true, 0.35, kRefined)};
  // Unlike in the test above, the second image of the failed pair has a placement here, so d is
  // measured against c, its own partner.
  batch.placements = {{"a", 0, 0, 0, {100, 80}},
                      {"b", 65, 2, 82, {100, 80}},
                      {"c", 130, 2, 147, {100, 80}},
                      {"d", 195, 2, 212, {100, 80}}};
  const std::vector<PairJudgement> judged = judgePairs(batch);
  ASSERT_EQ(judged.size(), 3u);
  // Having a placement does not save the pair: it did not stitch, so it is failed.
  EXPECT_EQ(judged[1].verdict, SeamVerdict::Failed);
  EXPECT_EQ(judged[2].verdict, SeamVerdict::Good);
  EXPECT_TRUE(judged[2].reasons.empty());
}

// The step is measured against the image the second one was joined onto,
// not against the composite's top, which grows with every downward step.
TEST(JudgePairs, MeasureTheStepAgainstTheImageJoinedOnto) {
  BatchResult batch;
  batch.pairs = {pair("a", "b", true, 0.35), pair("b", "c", true, 0.35)};
  // Each image lies 4 rows below the last. Measured from the top of the composite, the third would
  // be 8 / 100 = 0.08 down, above the limit of 0.05; against its neighbour it is (8 - 4) / 100 =
  // 0.04.
  batch.placements = {{"a", 0, 0, 0, {100, 100}},
                      {"b", 65, 4, 82, {100, 100}},
                      {"c", 130, 8, 147, {100, 100}}};
  const std::vector<PairEvidence> evidence = evidenceOf(batch);
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_DOUBLE_EQ(*evidence[0].yStep, 0.04);
  EXPECT_DOUBLE_EQ(*evidence[1].yStep, 0.04);
  // The median of two equal overlaps is their mean, 0.35, and every pair of the run is given the
  // same value.
  EXPECT_DOUBLE_EQ(*evidence[1].runOverlap, 0.35);
}

}  // namespace
}  // namespace pellmora
