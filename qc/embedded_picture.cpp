/*
 * Turns a picture file into JPEG data carried as base64 text. embeddedPicture decodes the file in
 * memory, narrows the picture if it is too wide, encodes it again and sends the bytes through
 * base64 into the URI. An undecodable picture or a failed encoding throws.
 */
#include "qc/embedded_picture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "image/image_file.h"

namespace pellmora {
namespace {

// Enough for the captions' text to stay sharp; the seam views are photographs.
constexpr int kJpegQuality = 88;

}  // namespace

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const unsigned byte =
          k < count ? static_cast<unsigned char>(bytes[at + k]) : 0;
      group = group << 8 | byte;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of count bytes fills count + 1 digits; padding takes the rest. The single byte 77
      // is shifted to the top of the 24 bits, gives the digits 19 and 16, and so becomes "TQ==".
      text += k <= count ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

EmbeddedPicture embeddedPicture(const std::string& path) {
  const cv::Mat picture = cv::imdecode(readFileBytes(path), cv::IMREAD_COLOR);
  if (picture.empty()) {
    throw std::runtime_error("cannot read QC picture " + path +
                             ": not a PNG or JPEG image");
  }
  cv::Mat reduced = picture;
  if (picture.cols > kEmbeddedPictureWidth) {
    const double scale =
        static_cast<double>(kEmbeddedPictureWidth) / picture.cols;
    // One factor for both axes keeps the proportions: 3200 x 1000 becomes 1600 x 500.
    cv::resize(picture, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
  }
  std::vector<uchar> jpeg;
  if (!cv::imencode(".jpg", reduced, jpeg,
                    {cv::IMWRITE_JPEG_QUALITY, kJpegQuality})) {
    throw std::runtime_error("cannot reduce QC picture " + path +
                             ": the JPEG encoder failed");
  }
  return {
      "data:image/jpeg;base64," + base64(std::string(jpeg.begin(), jpeg.end())),
      reduced.cols, reduced.rows};
}

}  // namespace pellmora
