// Reading the run's image files: straight from a file, or from its bytes
// read once into memory and decoded as often as needed.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pellmora {

// The image at `path` as the library reads it in colour, rotated by 90
// degrees counter-clockwise when `rotate`, or an empty image when it cannot
// be read.
cv::Mat readImage(const std::string& path, bool rotate);

// The whole content of the file at `path`; empty when it cannot be read.
std::vector<uchar> readFileBytes(const std::string& path);

// The image that readImage gives for a file holding `bytes`.
cv::Mat decodeImage(const std::vector<uchar>& bytes, bool rotate);

}  // namespace pellmora
