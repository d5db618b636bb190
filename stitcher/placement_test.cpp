/*
 * Checks placePair against worked examples and against the geometry a fitting placement must
 * satisfy. Each table row goes through the same test body, which compares seam, canvas, fit and
 * maxOffset first and looks at the rows only when the placement fits. Rows A, C, D and E form a
 * chain: the canvas and maxOffset expected of one are the first size and starting maxOffset of the
 * next, so a figure changed in one must be carried into those after it.
 */
#include "stitcher/placement.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

// One worked example: sizes are columns × rows; a block is given by its
// first canvas row (it spans the image's rows) and its column range.
struct PlacementCase {
  const char* label;
  cv::Size first;
  cv::Size second;
  // Height gained by earlier pairs. D_after_C starts with 6, so its second image of 800 rows asks
  // for 806 before the shift of 4 makes the canvas 810 rows high.
  double maxOffsetBefore;
  // The sign of y decides which image moves down: 6 in A puts the second image at row 6, -6 in B
  // puts the first one there, and both give a canvas of 1674 × 806.
  OffsetPair offsets;
  // First width less half the overlap plus the x offset, 1000 - 175 + 24 = 849 in A. It can be
  // negative: a first image of 100 columns gives 100 - 175 = -75.
  int x_seam;
  // Half the overlap cut down to whole columns. F_w1400 expects 244 rather than 245 because 1400 ×
  // 0.35 falls just below 490 in double precision; the canvas is then 1155 + 1400 - 244 = 2311
  // columns wide.
  int partialImage;
  // Expected for a placement that does not fit too: H has 1499 + 825 = 2324 columns and 790 + 6 =
  // 796 rows, ten fewer than its first image needs.
  cv::Size canvas;
  // Both upper limits are inclusive. A seam at 1000 in a first image of 1000 columns still fits
  // and one at 1002 does not; in C_after_A a first image of 806 rows fits a height of exactly 806.
  bool fits;
  int firstRow;   // first image's block: rows firstRow.., columns 0..x_seam-1
  int secondRow;  // second image's block: columns x_seam..canvas end
  // Grows even when the pair fails: in J the first image's 1200 rows exceed 806, yet the y offset
  // of -4 still takes maxOffset from 6 to 10.
  double maxOffsetAfter;
};
// GoogleTest finds this through the namespace of its argument, so it must stay beside
// PlacementCase; a failure then shows the label instead of raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.label; }

class PlacePair : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacePair, MatchesTheWorkedExample) {
  const PlacementCase& c = GetParam();
  const Placement p =
      placePair(c.first, c.second, c.offsets, c.maxOffsetBefore);
  EXPECT_EQ(p.x_seam, c.x_seam);
  EXPECT_EQ(p.partialImage, c.partialImage);
  EXPECT_EQ(p.canvas, c.canvas);
  EXPECT_EQ(p.fits, c.fits);
  // Compared before the early return, because the Stitcher keeps this value for the next pair
  // whether or not this one fits.
  EXPECT_EQ(p.maxOffset, c.maxOffsetAfter);
  // The rows listed for failing cases are mere fillers of 0: H would really get a second row of 2
  // and J a first row of 4.
  if (!c.fits) return;
  EXPECT_EQ(p.firstRow, c.firstRow);
  EXPECT_EQ(p.secondRow, c.secondRow);
  // The second image's block ends at the canvas's last column, and the
  // composite is as tall as the second image plus maxOffset.
  EXPECT_EQ(p.x_seam + c.second.width - p.partialImage, p.canvas.width);
  // At most, not equal, since earlier growth can leave black rows below: in C_after_A the second
  // image ends at 4 + 800 = 804 of 806 rows.
  EXPECT_LE(p.secondRow + c.second.height, p.canvas.height);
  EXPECT_LE(p.firstRow + c.first.height, p.canvas.height);
  // Holds because the table uses whole offsets. The canvas height is truncated while maxOffset
  // keeps its fraction, so a y offset of 6.5 would give 806 rows against 806.5 here.
  EXPECT_EQ(p.canvas.height, c.second.height + p.maxOffset);
}

const cv::Size k1000x800(1000, 800);

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The y_equal_to_maxOffset row sits on the boundary of the vertical maximum: an
// offset of 6 with maxOffset 6 adds no height, and the second image ends exactly at the last row,
// 6 + 800 = 806.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PlacePair,
    ::testing::Values(PlacementCase{"Z",
                                    k1000x800,
                                    k1000x800,
                                    0,
                                    {0.0, 0.0},
                                    825,
                                    175,
                                    {1650, 800},
                                    true,
                                    0,
                                    0,
                                    0},
                      PlacementCase{"A",
                                    k1000x800,
                                    k1000x800,
                                    0,
                                    {24.0, 6.0},
                                    849,
                                    175,
                                    {1674, 806},
                                    true,
                                    0,
                                    6,
                                    6},
                      PlacementCase{"B",
                                    k1000x800,
                                    k1000x800,
                                    0,
                                    {24.0, -6.0},
                                    849,
                                    175,
                                    {1674, 806},
                                    true,
                                    6,
                                    0,
                                    6},
                      PlacementCase{"C_after_A",
                                    {1674, 806},
                                    k1000x800,
                                    6,
                                    {-10.0, 4.0},
                                    1489,
                                    175,
                                    {2314, 806},
                                    true,
                                    0,
                                    4,
                                    6},
                      PlacementCase{"D_after_C",
                                    {2314, 806},
                                    k1000x800,
                                    6,
                                    {0.0, -4.0},
                                    2139,
                                    175,
                                    {2964, 810},
                                    true,
                                    4,
                                    0,
                                    10},
                      PlacementCase{"E_after_D",
                                    {2964, 810},
                                    k1000x800,
                                    10,
                                    {2.0, 14.0},
                                    2791,
                                    175,
                                    {3616, 814},
                                    true,
                                    0,
                                    14,
                                    14},
                      PlacementCase{"F_w1400",
                                    {1400, 800},
                                    {1400, 800},
                                    0,
                                    {0.0, 0.0},
                                    1155,
                                    244,
                                    {2311, 800},
                                    true,
                                    0,
                                    0,
                                    0},
                      PlacementCase{"G_seam_at_first_width",
                                    k1000x800,
                                    {1040, 800},
                                    0,
                                    {182.0, 0.0},
                                    1000,
                                    182,
                                    {1858, 800},
                                    true,
                                    0,
                                    0,
                                    0},
                      PlacementCase{"G_one_column_further_fails",
                                    k1000x800,
                                    {1040, 800},
                                    0,
                                    {184.0, 0.0},
                                    1002,
                                    182,
                                    {1860, 800},
                                    false,
                                    0,
                                    0,
                                    0},
                      PlacementCase{"H_first_too_tall",
                                    {1674, 806},
                                    {1000, 790},
                                    6,
                                    {0.0, 2.0},
                                    1499,
                                    175,
                                    {2324, 796},
                                    false,
                                    0,
                                    0,
                                    6},
                      PlacementCase{"I_seam_right_of_first",
                                    k1000x800,
                                    k1000x800,
                                    0,
                                    {200.0, 0.0},
                                    1025,
                                    175,
                                    {1850, 800},
                                    false,
                                    0,
                                    0,
                                    0},
                      PlacementCase{"J_scale_too_tall_keeps_growth",
                                    {2674, 1200},
                                    k1000x800,
                                    6,
                                    {10.0, -4.0},
                                    2509,
                                    175,
                                    {3334, 810},
                                    false,
                                    0,
                                    0,
                                    10},
                      PlacementCase{"y_equal_to_maxOffset",
                                    {1674, 806},
                                    k1000x800,
                                    6,
                                    {0.0, 6.0},
                                    1499,
                                    175,
                                    {2324, 806},
                                    true,
                                    0,
                                    6,
                                    6},
                      PlacementCase{"seam_left_of_first_column",
                                    {100, 800},
                                    k1000x800,
                                    0,
                                    {0.0, 0.0},
                                    -75,
                                    175,
                                    {750, 800},
                                    false,
                                    0,
                                    0,
                                    0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
