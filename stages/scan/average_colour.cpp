#include "stages/scan/average_colour.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace pellmora {
namespace {

// 32-bit sums of up to this many 8-bit values cannot overflow; they let the
// compiler vectorise the inner loop, which 64-bit sums hinder.
constexpr int kPixelsPerChunk = 1 << 24;

}  // namespace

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
    const std::uint8_t* pixels = image.ptr<std::uint8_t>(row);
    for (int start = 0; start < image.cols; start += kPixelsPerChunk) {
      const int end = std::min(image.cols, start + kPixelsPerChunk);
      std::uint32_t chunk[3] = {0, 0, 0};
      for (int column = start; column < end; ++column) {
        chunk[0] += pixels[3 * column];
        chunk[1] += pixels[3 * column + 1];
        chunk[2] += pixels[3 * column + 2];
      }
      for (int channel = 0; channel < 3; ++channel) {
        sums[channel] += chunk[channel];
      }
    }
  }
  const double pixelCount = static_cast<double>(image.total());
  return {static_cast<double>(sums[0]) / pixelCount,
          static_cast<double>(sums[1]) / pixelCount,
          static_cast<double>(sums[2]) / pixelCount};
}

}  // namespace pellmora
