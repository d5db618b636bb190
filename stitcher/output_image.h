// The checked write of the stitched output image.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "stitcher/tiff/tiff_writer.h"

namespace pellmora {

// Writes `image` to `path` in the format its extension selects: a TIFF as
// `tiff` says, any other with the library's default encoder settings.
// Throws std::runtime_error naming the path and, where known, the reason
// when nothing complete was written.
void writeOutputImage(const std::string& path, const cv::Mat& image,
                      const TiffWriteOptions& tiff = {});

}  // namespace pellmora
