#include "stitcher/output_image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "common/path_text.h"

namespace pellmora {
namespace {

// The extensions for which cv::imwrite picks its TIFF encoder, in any case.
bool isTiffPath(const std::string& path) {
  std::string extension = utf8Text(pathFromUtf8(path).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension == ".tiff" || extension == ".tif";
}

}  // namespace

void writeOutputImage(const std::string& path, const cv::Mat& image,
                      const TiffWriteOptions& tiff) {
  const std::string failure = "Error writing " + path;
  if (isTiffPath(path)) {
    try {
      writeTiff(path, image, tiff);
    } catch (const TiffWriteError& error) {
      throw std::runtime_error(failure + ": " + error.reason());
    }
    return;
  }
  bool written = false;
  errno = 0;
  try {
    written = cv::imwrite(path, image);
  } catch (const cv::Exception& error) {
    throw std::runtime_error(failure + ": " + error.err);
  }
  if (written) return;
  // The image library gives no reason of its own; the system's is the best
  // one known (a missing folder, no permission, a full disk).
  if (errno != 0)
    throw std::runtime_error(failure + ": " + std::strerror(errno));
  throw std::runtime_error(failure);
}

}  // namespace pellmora
