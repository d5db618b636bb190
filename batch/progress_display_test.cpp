/*
 * Compares the rendered bar with exact strings, one case for each way the line can turn out: no
 * folder, everything fits, a shortened folder, a cut line. No terminal is needed, since the width
 * is an argument.
 */
#include "batch/progress_display.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

struct RenderCase {
  const char* label;
  ProgressState state;
  std::size_t width;
  std::string shown;
  friend void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.label; }
};

class RenderProgress : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderProgress, FitsTheWidth) {
  const std::string shown = renderProgress(GetParam().state, GetParam().width);
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_LE(shown.size(), GetParam().width);
}

// In "LongFolderKeepsItsEnd" the text around the folder takes 57 of 67 columns, which leaves 10:
// three dots and the last seven characters of the path. At width 20 only the dots remain of the
// folder, and the cut falls inside the bar.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderProgress,
    testing::Values(
        RenderCase{
            "NoFolderBeingStitched", {"", 0, 3, 10}, 79, "3/10 folders done"},
        RenderCase{"HalfWay",
                   {"/cores/C12", 50, 3, 10},
                   79,
                   "Stitching /cores/C12 [##########----------]  50% | "
                   "3/10 folders done"},
        RenderCase{"LongFolderKeepsItsEnd",
                   {"/data/lab/cores/2026/C12", 100, 0, 1},
                   67,
                   "Stitching ...026/C12 [####################] 100% | "
                   "0/1 folders done"},
        RenderCase{"NarrowTerminalCutsTheLine",
                   {"/cores/C12", 5, 0, 1},
                   20,
                   "Stitching ... [#----"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
