// The average colour of an image: for each of its three channels (blue,
// green, red) the mean of the 8-bit values over all pixels, as a double.
#pragma once

#include <array>
#include <opencv2/core/mat.hpp>

namespace pellmora {

using AverageColour = std::array<double, 3>;  // blue, green, red

// The exact average of each channel of an 8-bit, 3-channel image: the sum of
// the values as a whole number divided once by the pixel count, so a uniform
// image gives its value exactly. Throws std::invalid_argument for an empty
// image or one of another type.
AverageColour averageColour(const cv::Mat& image);

}  // namespace pellmora
