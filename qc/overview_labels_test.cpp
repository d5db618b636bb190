/*
 * Checks the label layout against properties rather than exact columns, so the font's measured
 * widths need not be written down. Each case gives marks on a strip and the expected row count of
 * each line; the test lays them out, then examines every label and every pair sharing a row.
 */
#include "qc/overview_labels.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

constexpr int kLineWidth = 2330;

struct Mark {
  const char* text;
  int column;
  bool failed;
};

struct LabelCase {
  const char* label;
  std::vector<Mark> marks;
  int lines;
  std::vector<int> rows;  // expected, per line
};
// GoogleTest finds this by its name and prints the case's label in place of the raw bytes of the
// struct.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.label; }

class OverviewLabels : public ::testing::TestWithParam<LabelCase> {};

// Every number lies whole inside its mark's line, next to its mark, and
// clear of every other number on its row.
TEST_P(OverviewLabels, StayWholeBesideTheirMarksAndApart) {
  const LabelCase& c = GetParam();
  std::vector<OverviewLabel> labels;
  for (const Mark& mark : c.marks) {
    // Filled by position: text, colour, mark, leftOfMark. The laid-out fields keep their defaults.
    labels.push_back({mark.text, {}, mark.column, mark.failed});
  }
  // The call reorders labels, so the checks below read each label's own mark instead of pairing it
  // with c.marks by index.
  EXPECT_EQ(layOutLabels(labels, kLineWidth, c.lines), c.rows);
  ASSERT_EQ(labels.size(), c.marks.size());
  for (const OverviewLabel& label : labels) {
    const int width = labelWidth(label.text);
    EXPECT_EQ(label.line, label.mark / kLineWidth) << label.text;
    EXPECT_GE(label.x, 0) << label.text;
    EXPECT_LE(label.x + width, kLineWidth) << label.text;
    const int mark = label.mark - label.line * kLineWidth;
    // An unmoved number has its centre about width / 2 + 3 columns from the mark, and moving it
    // inside the line brings it no farther away, so this bound leaves some slack.
    EXPECT_LE(std::abs(label.x + width / 2 - mark), width + 3) << label.text;
    // On its side of the mark, unless the line's end leaves no room there.
    if (label.leftOfMark && mark >= width + 3) {
      EXPECT_LE(label.x + width, mark) << label.text;
    } else if (!label.leftOfMark && mark + 3 + width <= kLineWidth) {
      EXPECT_GT(label.x, mark) << label.text;
    }
    for (const OverviewLabel& other : labels) {
      if (&other == &label || other.line != label.line ||
          other.row != label.row) {
        continue;
      }
      const bool apart = other.x >= label.x + width ||
                         label.x >= other.x + labelWidth(other.text);
      EXPECT_TRUE(apart) << label.text << " over " << other.text;
    }
  }
}

// In failed_seam_just_after_the_wrap, 17 has its mark at column 1 of the second line and is moved
// to x 0, while 18 starts at 4. They overlap, hence two rows there.
INSTANTIATE_TEST_SUITE_P(
    Marks, OverviewLabels,
    ::testing::Values(
        LabelCase{"failed_seam_and_the_next_at_one_column",
                  {{"4", 500, true}, {"5", 500, false}},
                  1,
                  {1}},
        LabelCase{"failed_seam_and_the_next_two_columns_on",
                  {{"4", 500, true}, {"5", 502, false}, {"6", 900, false}},
                  1,
                  {1}},
        LabelCase{"numbers_closer_than_their_width",
                  {{"11", 500, false}, {"12", 506, false}, {"13", 512, false}},
                  1,
                  {3}},
        LabelCase{"failed_seams_side_by_side",
                  {{"11", 500, true}, {"12", 503, true}, {"13", 503, false}},
                  1,
                  {2}},
        LabelCase{"failed_seam_at_the_strips_start",
                  {{"1", 2, true}, {"2", 300, false}},
                  1,
                  {1}},
        LabelCase{
            "seam_at_a_lines_end",
            {{"17", kLineWidth - 2, false}, {"18", kLineWidth + 40, false}},
            2,
            {1, 1}},
        LabelCase{"failed_seam_just_after_the_wrap",
                  {{"16", kLineWidth - 30, false},
                   {"17", kLineWidth + 1, true},
                   {"18", kLineWidth + 1, false}},
                  2,
                  {1, 2}},
        LabelCase{"no_seams", {}, 2, {1, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
