/*
 * Loads images along two routes that share the same colour flag and the same final turn, so that
 * their results agree. readImage goes straight from the path, while readFileBytes and decodeImage
 * split reading from decoding. Failures come back as empty results, which pass from one step to
 * the next.
 */
#include "stitcher/image_file.h"

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace pellmora {
namespace {

// Turns the image after any EXIF orientation the decoder has applied.
cv::Mat rotatedIf(cv::Mat image, bool rotate) {
  if (rotate && !image.empty()) {
    cv::rotate(image, image, cv::ROTATE_90_COUNTERCLOCKWISE);
  }
  return image;
}

}  // namespace

cv::Mat readImage(const std::string& path, bool rotate) {
  try {
    return rotatedIf(cv::imread(path, cv::IMREAD_COLOR), rotate);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

std::vector<uchar> readFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  // An ordinary file is read in one piece of its size; anything else, or a
  // file that grew meanwhile, a megabyte at a time.
  std::error_code noSize;
  const std::uintmax_t size = std::filesystem::file_size(path, noSize);
  std::size_t piece = noSize || size == 0 ? std::size_t(1) << 20 : size;
  std::vector<uchar> bytes;
  // peek notices the end before the buffer is enlarged for another piece.
  while (file && file.peek() != std::ifstream::traits_type::eof()) {
    const std::size_t done = bytes.size();
    bytes.resize(done + piece);
    file.read(reinterpret_cast<char*>(bytes.data() + done), piece);
    // Cuts off the zero bytes a short read leaves unfilled.
    bytes.resize(done + static_cast<std::size_t>(file.gcount()));
    piece = std::size_t(1) << 20;
  }
  // A read error discards the part already read.
  if (file.bad()) return {};
  return bytes;
}

cv::Mat decodeImage(const std::vector<uchar>& bytes, bool rotate) {
  if (bytes.empty()) return cv::Mat();
  try {
    return rotatedIf(cv::imdecode(bytes, cv::IMREAD_COLOR), rotate);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

}  // namespace pellmora
