#include "stitcher/output_image.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <vector>

#include "common/path_text.h"
#include "common/temporary_file.h"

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
  // Encoded in memory, as cv::imwrite would write it, and written under the
  // path in UTF-8 (cv::imwrite takes a narrow path, which Windows reads in
  // its ANSI code page).
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(utf8Text(pathFromUtf8(path).extension()), image,
                      bytes)) {
      throw std::runtime_error(failure + ": the image cannot be encoded");
    }
  } catch (const cv::Exception& error) {
    throw std::runtime_error(failure + ": " + error.err);
  }
  try {
    replaceFileContents(
        path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(failure + ": " + error.what());
  }
}

}  // namespace pellmora
