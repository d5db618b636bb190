// Reading the run's image files: each file read once into memory, checked
// against what its header says, and decoded from there as often as needed,
// exactly as cv::imread decodes the file in colour. Opening a file never
// blocks: anything but a regular file is unreadable.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellmora {

// An image file that cannot be read or must not be decoded; the message is
// "cannot read <path>: <reason>".
class UnreadableImage : public std::runtime_error {
 public:
  UnreadableImage(const std::string& path, const std::string& reason);
};

// A file's content, held to be decoded, and what its header says.
struct EncodedImage {
  // The file's bytes; a JPEG's are followed by end markers (see decodeImage).
  std::vector<uchar> bytes;
  // Width and height from a JPEG or PNG header; 0 x 0 for other formats and
  // for headers that cannot be read (the decoder then decides).
  cv::Size size;
  // A JPEG whose data stops before its end marker.
  bool truncated = false;
  std::size_t fileSize = 0;  // the file's own bytes, without the end markers
};

// Whether `bytes` begin as a JPEG's or a PNG's do.
bool startsAsJpeg(const std::vector<uchar>& bytes);
bool startsAsPng(const std::vector<uchar>& bytes);

// The whole content of the regular file at `path`. Throws UnreadableImage
// naming the file and the system's reason when it cannot be opened or read,
// or is not a regular file (a FIFO, a device, a folder).
std::vector<uchar> readFileBytes(const std::string& path);

// "1.5 GB": `bytes` in the largest unit of 1000 that leaves at least one.
std::string byteCount(double bytes);

// The width and height that the JPEG or PNG header of the file at `path`
// gives, reading no further than the header; 0 x 0 when there is none.
// Throws UnreadableImage as readFileBytes does.
cv::Size readImageSize(const std::string& path);

// The file at `path` read by readFileBytes, with its header's findings.
EncodedImage readEncodedImage(const std::string& path);

// Throws UnreadableImage naming `path`, the image's size and the bytes
// needed, when its decoded pixels, or the composite of `imagesInRun` images
// of its size side by side, need more than `memoryLimit` bytes.
void refuseOversized(const EncodedImage& encoded, const std::string& path,
                     int imagesInRun, std::uint64_t memoryLimit);

// The image in `encoded`, rotated by 90 degrees counter-clockwise when
// `rotate`, or an empty image when it cannot be decoded. Pixel for pixel
// what cv::imread gives for the file, a truncated JPEG included: its
// missing rows are grey, as the library's file reader fills them when it
// meets the file's end.
cv::Mat decodeImage(const EncodedImage& encoded, bool rotate);

// The image at `path` as decodeImage gives it, within `memoryLimit` for a
// run of one image. Throws UnreadableImage saying why when it cannot be
// read, is too large or cannot be decoded.
cv::Mat loadImage(const std::string& path, bool rotate,
                  std::uint64_t memoryLimit);

// The image at `path` as loadImage gives it without a memory limit, or an
// empty image when it cannot be read.
cv::Mat readImage(const std::string& path, bool rotate);

}  // namespace pellmora
