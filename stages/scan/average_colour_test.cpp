/*
 * Checks that averageColour gives exact means and refuses unsuitable images. The cases compare
 * doubles for strict equality, since exactness is the promise under test, and they cover uniform
 * images, a division with a remainder and a matrix whose rows have gaps between them.
 */
#include "stages/scan/average_colour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace pellmora {
namespace {

struct AverageCase {
  std::string label;
  cv::Mat image;
  AverageColour expected;
};

void PrintTo(const AverageCase& c, std::ostream* os) { *os << c.label; }

cv::Mat uniform(int rows, int columns, cv::Scalar colour) {
  return cv::Mat(rows, columns, CV_8UC3, colour);
}

// Blue values 0, 0, 1 in one row: a third, as one division gives it.
cv::Mat oneBlueThird() {
  cv::Mat image = uniform(1, 3, {0, 0, 0});
  // A cv::Vec3b here holds blue, green, red. With the two black pixels, the means are 1/3, 85 and
  // 7/3.
  image.at<cv::Vec3b>(0, 2) = {1, 255, 7};
  return image;
}

// A window into a larger image: its rows are not contiguous in memory.
cv::Mat windowOfUniformColour() {
  cv::Mat frame = uniform(50, 60, {255, 255, 255});
  // The window shares the frame's memory, so setTo changes only the inner pixels. The white border
  // stays beside each row, and reading past a row's end would raise the averages.
  cv::Mat window = frame(cv::Rect(10, 5, 30, 20));
  window.setTo(cv::Scalar(10, 20, 30));
  return window;
}

class AverageColourCase : public testing::TestWithParam<AverageCase> {};

TEST_P(AverageColourCase, IsExact) {
  // Deliberately not a comparison with a tolerance, which would hide the rounding drift.
  EXPECT_EQ(averageColour(GetParam().image), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AverageColour, AverageColourCase,
    testing::Values(
        // The size at which floating-point accumulation drifts off 120.
        AverageCase{"uniform 120 at 640x480",
                    uniform(480, 640, {120, 120, 120}),
                    {120.0, 120.0, 120.0}},
        AverageCase{"channels stay apart",
                    uniform(7, 5, {102, 98, 101}),
                    {102.0, 98.0, 101.0}},
        AverageCase{"one division",
                    oneBlueThird(),
                    {1.0 / 3.0, 255.0 / 3.0, 7.0 / 3.0}},
        AverageCase{"window into a larger image",
                    windowOfUniformColour(),
                    {10.0, 20.0, 30.0}}),
    [](const testing::TestParamInfo<AverageCase>& info) {
      std::string name;
      // GoogleTest names may hold only letters, digits and underscores, so "one division" becomes
      // "one_division".
      for (char c : info.param.label) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(AverageColour, RefusesImagesItCannotAverage) {
  EXPECT_THROW(averageColour(cv::Mat()), std::invalid_argument);
  // This image has pixels, so only its single channel can cause the refusal.
  EXPECT_THROW(averageColour(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9))),
               std::invalid_argument);
}

}  // namespace
}  // namespace pellmora
