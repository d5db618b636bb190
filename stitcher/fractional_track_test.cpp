/*
 * Checks the arithmetic that carries fractional positions along a core and turns them into
 * whole-pixel placements. Single steps, rounding and the assumed step are compared with figures
 * worked out by hand. The composite cases instead go round in a circle: compositeOffsets gives
 * offsets, placePair applies them, and the second image must land on the target it started from.
 * The table-driven suites share one pattern, a case struct whose label names both the test and its
 * printed parameter.
 */
#include "stitcher/fractional_track.h"

#include <gtest/gtest.h>

#include "stitcher/placement.h"

namespace pellmora {
namespace {

TEST(NextPosition, AddsTheStepOfTheStripGeometryAndTheOffsets) {
  // 1000 columns wide: strip width 350, so a zero offset steps 650 columns.
  const cv::Point2d next = nextPosition({100.25, -3.0}, cv::Size(1000, 800),
                                        cv::Size(1000, 800), {2.5, 1.75});
  // 100.25 + 650 + 2.5 across, and -3 + 1.75 down.
  EXPECT_DOUBLE_EQ(next.x, 752.75);
  EXPECT_DOUBLE_EQ(next.y, -1.25);
}

// One value serves for both coordinates, so x and y must round alike.
struct RoundCase {
  const char* label;
  double value;
  int rounded;
};
// GoogleTest finds this overload through the argument's namespace and prints the label; without it
// a failure would show the struct's raw bytes.
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.label; }

class RoundedPosition : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundedPosition, GoesToTheNearestPixelHalvesUp) {
  const cv::Point rounded =
      roundedPosition({GetParam().value, GetParam().value});
  EXPECT_EQ(rounded.x, GetParam().rounded);
  EXPECT_EQ(rounded.y, GetParam().rounded);
}

// The two halves tell the rule apart from others: rounding away from zero would give -3 for -2.5,
// and rounding to even would give 2 for 2.5.
INSTANTIATE_TEST_SUITE_P(Values, RoundedPosition,
                         ::testing::Values(RoundCase{"below_half", 2.49, 2},
                                           RoundCase{"half", 2.5, 3},
                                           RoundCase{"negative_half", -2.5, -2},
                                           RoundCase{"negative", -2.51, -3},
                                           RoundCase{"whole", 7.0, 7}),
                         [](const auto& info) {
                           // The label becomes part of the test's name, so it may hold only
                           // letters, digits and underscores and must be unique within the suite.
                           return std::string(info.param.label);
                         });

TEST(RoundedPosition, ErrorsDoNotAddUpAlongACore) {
  // 40 steps of 650.4 columns: each image is within half a pixel of its
  // true place, where rounding every step would end 16 columns short.
  cv::Point2d position;
  // Forty images make 39 steps; the last true position is 39 * 650.4 = 25365.6, against 25350 if
  // each step were rounded to 650.
  for (int i = 1; i < 40; ++i) {
    position = nextPosition(position, cv::Size(1000, 800), cv::Size(1000, 800),
                            {0.4, 0.0});
    // The true positions end in .0, .2, .4, .6 or .8, so the distance is at most 0.4 and the bound
    // leaves room for error in the floating-point sum.
    EXPECT_LE(std::abs(roundedPosition(position).x - 650.4 * i), 0.5) << i;
  }
}

struct ExpectedCase {
  const char* label;
  std::vector<cv::Point2d> measured;
  cv::Size first;
  cv::Size second;
  cv::Point2d expected;
};
void PrintTo(const ExpectedCase& c, std::ostream* os) { *os << c.label; }

class ExpectedStep : public ::testing::TestWithParam<ExpectedCase> {};

// In each_median_by_itself the expected 653 comes from the first step and the 2 from the third:
// the outliers 630 and 9 sit in different steps, and neither spoils the other coordinate.
TEST_P(ExpectedStep, IsTheMedianStepOrTheGeometry) {
  const ExpectedCase& c = GetParam();
  const cv::Point2d step = expectedStep(c.measured, c.first, c.second);
  EXPECT_DOUBLE_EQ(step.x, c.expected.x);
  EXPECT_DOUBLE_EQ(step.y, c.expected.y);
}

// Frames of 1000 columns have strips of 350: the geometry's step is 650.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectedStep,
    ::testing::Values(
        ExpectedCase{"none_measured", {}, {1000, 800}, {1000, 800}, {650, 0}},
        ExpectedCase{
            "one", {{653.5, -1.25}}, {1000, 800}, {1000, 800}, {653.5, -1.25}},
        ExpectedCase{"each_median_by_itself",
                     {{653.0, 9.0}, {630.0, 1.0}, {654.5, 2.0}},
                     {1000, 800},
                     {1000, 800},
                     {653.0, 2.0}},
        ExpectedCase{"even_count",
                     {{651.0, 0.0}, {652.0, 1.0}},
                     {1000, 800},
                     {1000, 800},
                     {651.5, 0.5}},
        // A frame turned upright by its orientation tag is as far on as any.
        ExpectedCase{"a_frame_of_another_size",
                     {{651.0, 0.0}, {652.0, 1.0}, {653.0, 1.0}},
                     {800, 1000},
                     {1000, 800},
                     {652.0, 1.0}}),
    [](const auto& info) { return std::string(info.param.label); });

// Origin and target share the core's frame, so either may be negative.
struct CompositeCase {
  const char* label;
  cv::Size composite;
  cv::Size second;
  cv::Point origin;  // the composite's top-left pixel in the core's frame
  cv::Point target;  // where the second image's corner belongs
};
void PrintTo(const CompositeCase& c, std::ostream* os) { *os << c.label; }

class CompositeOffsets : public ::testing::TestWithParam<CompositeCase> {};

TEST_P(CompositeOffsets, PutTheSecondImageWhereItBelongs) {
  const CompositeCase& c = GetParam();
  const OffsetPair offsets =
      compositeOffsets(c.target, c.origin, c.composite, c.second);
  const Placement placement = placePair(c.composite, c.second, offsets, 0);
  // Canvas column x_seam holds the second image's column partialImage; a
  // first image moved down shifts the whole composite's frame.
  const int originRow = c.origin.y - placement.firstRow;
  // With the origin at column 0, as in first_pair, x_seam - partialImage itself must be 652.
  EXPECT_EQ(c.origin.x + placement.x_seam - placement.partialImage, c.target.x);
  // In the upward case the origin is row -6; if firstRow is 3, the canvas starts at row -9 and the
  // target row -9 is reached with secondRow 0.
  EXPECT_EQ(originRow + placement.secondRow, c.target.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeOffsets,
    ::testing::Values(
        CompositeCase{"first_pair", {1000, 800}, {1000, 800}, {0, 0}, {652, 3}},
        CompositeCase{"strip_half_rounds_down",
                      {1000, 800},
                      {1001, 800},
                      {0, 0},
                      {651, 0}},
        CompositeCase{
            "strip_just_below_490", {1400, 800}, {1400, 800}, {0, 0}, {905, 2}},
        CompositeCase{"upward", {1674, 806}, {1000, 800}, {0, -6}, {1301, -9}},
        CompositeCase{"after_a_scale_image",
                      {2200, 900},
                      {1000, 800},
                      {-500, 0},
                      {1050, 4}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
