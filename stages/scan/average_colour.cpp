#include "stages/scan/average_colour.h"

#include <cstdint>
#include <stdexcept>

namespace pellmora {

AverageColour averageColour(const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC3) {
    throw std::invalid_argument(
        "average colour needs a non-empty 8-bit, 3-channel image");
  }
  // cv::mean accumulates in floating point and multiplies by the reciprocal
  // of the pixel count, which puts a uniform 120 at 120.00000000000001 and
  // breaks comparisons at exact thresholds; whole-number sums do not.
  std::uint64_t sums[3] = {0, 0, 0};
  for (int row = 0; row < image.rows; ++row) {
    const std::uint8_t* pixel = image.ptr<std::uint8_t>(row);
    for (int column = 0; column < image.cols; ++column, pixel += 3) {
      sums[0] += pixel[0];
      sums[1] += pixel[1];
      sums[2] += pixel[2];
    }
  }
  const double pixelCount = static_cast<double>(image.total());
  return {static_cast<double>(sums[0]) / pixelCount,
          static_cast<double>(sums[1]) / pixelCount,
          static_cast<double>(sums[2]) / pixelCount};
}

}  // namespace pellmora
