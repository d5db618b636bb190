/*
 * Checks the rounding of pairProgress for several image counts, with one table row per count and
 * one expectation per pair in it. A run over n images has pairs 0 to n - 2, so 100 does not appear
 * among the expected values.
 */
#include "stitcher/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellmora {
namespace {

struct ProgressCase {
  const char* label;
  int imageCount;
  std::vector<std::pair<int, int>> pairToProgress;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.label; }

class PairProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(PairProgress, RoundsTheDoubleQuotientHalfToEven) {
  for (const auto& [pair, progress] : GetParam().pairToProgress) {
    EXPECT_EQ(pairProgress(pair, GetParam().imageCount), progress)
        << "pair " << pair;
  }
}

// With 8 images the exact halves 12.5, 37.5 and 62.5 go to 12, 38 and 62; with 200, pair 1 gives
// 0.5 and so 0.
INSTANTIATE_TEST_SUITE_P(
    Counts, PairProgress,
    ::testing::Values(
        ProgressCase{"n2", 2, {{0, 0}}},
        ProgressCase{"n5", 5, {{0, 0}, {1, 20}, {2, 40}, {3, 60}}},
        ProgressCase{
            "n8_halves_to_even",
            8,
            {{0, 0}, {1, 12}, {2, 25}, {3, 38}, {4, 50}, {5, 62}, {6, 75}}},
        // 23 / 40 × 100 lies just below 57.5; 109 / 200 × 100 just above 54.5.
        ProgressCase{"n40_just_below_half", 40, {{23, 57}, {39, 98}}},
        ProgressCase{"n200_just_above_half", 200, {{109, 55}, {1, 0}}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
