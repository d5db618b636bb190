// JPEG files as this program reads and writes them: 8-bit images in
// blue-green-red order, turned as their EXIF orientation says (as the
// stitcher reads them; results are written without EXIF data). A file that
// decodes only with warnings (cut short, corrupt data) counts as damaged, so
// that no grey or garbled rows ever reach a stacked image.
#pragma once

#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellmora {

// A file that is not a whole, sound JPEG image; the message names the file.
class DamagedJpeg : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most the first `limit` bytes of `path`. Throws std::runtime_error naming
// the path.
std::vector<unsigned char> readFileStart(const std::string& path,
                                         std::size_t limit);

// The width and height written in the header of `jpeg`, read from `path`,
// before any turn by the EXIF orientation. Throws DamagedJpeg.
cv::Size jpegSize(const std::vector<unsigned char>& jpeg,
                  const std::string& path);

// The EXIF orientation of `jpeg`, 1 to 8; 1 (as stored) when there is none.
int exifOrientation(const std::vector<unsigned char>& jpeg);

// The decoded image, turned by its EXIF orientation. Throws DamagedJpeg
// naming `path` on any error or warning.
cv::Mat decodeJpeg(const std::vector<unsigned char>& jpeg,
                   const std::string& path);

// `image` (CV_8UC3) as a JPEG file of `quality` (1 to 100), colour at full
// resolution. Throws std::runtime_error.
std::vector<unsigned char> encodeJpeg(const cv::Mat& image, int quality);

}  // namespace pellmora
