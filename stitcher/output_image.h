// The checked write of the stitched output image.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pellmora {

// Writes `image` to `path` in the format its extension selects, with the
// library's default encoder settings. Throws std::runtime_error naming the
// path and, where known, the reason when nothing complete was written.
void writeOutputImage(const std::string& path, const cv::Mat& image);

}  // namespace pellmora
