/*
 * JPEG bytes become upright BGR images and images become JPEG bytes, through TurboJPEG. Decoding
 * first reads the header for the size, then decompresses into a matrix of that size and finally
 * turns it as the EXIF orientation asks. Unreadable or damaged image data raises DamagedJpeg,
 * while failures of the file or of starting the library raise a plain runtime_error. The
 * orientation and size functions need only the leading bytes, which readFileStart can supply.
 */
#include "stacker/jpeg_codec.h"

#include <turbojpeg.h>

#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>

#include "common/path_text.h"
#include "common/platform/file.h"
#include "image/exif_orientation.h"

namespace pellmora {
namespace {

// Serves compressor and decompressor handles alike; unique_ptr does not call it for a null handle.
struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle decompressor() {
  Handle handle(tjInitDecompress());
  if (!handle) throw std::runtime_error("cannot start the JPEG decoder");
  return handle;
}

// `image` turned as EXIF orientation `orientation` asks.
cv::Mat oriented(cv::Mat image, int orientation) {
  // Orientations 5 to 8 swap width and height, so they are a transpose followed by at most one
  // flip. For 6, stored pixel (x, y) of an image h high goes to (y, x) and then to (h - 1 - y, x):
  // a clockwise quarter turn. The flips work in place and can write to the caller's pixels,
  // because only the matrix header was copied.
  if (orientation >= 5) cv::transpose(image, image);
  switch (orientation) {
    case 2:
    case 6:
      cv::flip(image, image, 1);
      break;
    case 3:
    case 7:
      cv::flip(image, image, -1);
      break;
    case 4:
    case 8:
      cv::flip(image, image, 0);
      break;
  }
  return image;
}

}  // namespace

// Walks the segments ahead of the image data. If the bytes end before the orientation segment is
// complete, the result is 1, so a caller passing only a file's start must pass enough of it.
int exifOrientation(const std::vector<unsigned char>& jpeg) {
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const unsigned char marker = jpeg[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // image data or its end
    // Big-endian, and counts its own two bytes but not the marker: at = 2 with length 16 leads to
    // the next marker at 20.
    const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    if (marker == 0xE1) {
      const int orientation = exifOrientation(&jpeg[at + 4], length - 2);
      // Other metadata can use the same marker, so a segment that yields 1 does not end the
      // search.
      if (orientation != 1) return orientation;
    }
    at += 2 + length;
  }
  return 1;
}

std::vector<unsigned char> readFileStart(const std::string& path,
                                         std::size_t limit) {
  const platform::Stream file(platform::openStream(pathFromUtf8(path), "rb"));
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<unsigned char> bytes(limit);
  // A file shorter than `limit` gives just its own bytes; ferror tells a failed read from the end
  // of the file.
  bytes.resize(std::fread(bytes.data(), 1, limit, file.get()));
  if (std::ferror(file.get())) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The size as stored, before any turning: for orientations 5 to 8 decodeJpeg returns width and
// height swapped.
cv::Size jpegSize(const std::vector<unsigned char>& jpeg,
                  const std::string& path) {
  const Handle handle = decompressor();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width,
                          &height, &subsampling, &colourspace) != 0) {
    throw DamagedJpeg(path + " is not a readable JPEG image (" +
                      tjGetErrorStr2(handle.get()) + ")");
  }
  return {width, height};
}

cv::Mat decodeJpeg(const std::vector<unsigned char>& jpeg,
                   const std::string& path) {
  const cv::Size size = jpegSize(jpeg, path);
  const Handle handle = decompressor();
  cv::Mat image(size, CV_8UC3);
  // Without TJFLAG_STOPONWARNING, damage the decoder can work around, such as data cut short,
  // would pass as success with a partly wrong image.
  if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), image.data,
                    size.width, static_cast<int>(image.step), size.height,
                    TJPF_BGR, TJFLAG_STOPONWARNING) != 0) {
    throw DamagedJpeg(path + " is damaged (" + tjGetErrorStr2(handle.get()) +
                      ")");
  }
  return oriented(image, exifOrientation(jpeg));
}

std::vector<unsigned char> encodeJpeg(const cv::Mat& image, int quality) {
  // A view of part of a wider image is usually not continuous and is refused; clone it first.
  CV_Assert(image.type() == CV_8UC3 && image.isContinuous());
  Handle handle(tjInitCompress());
  if (!handle) throw std::runtime_error("cannot start the JPEG encoder");
  // Null makes the library allocate the output, which then has to be released with tjFree on both
  // paths.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // TJSAMP_444 keeps colour at full resolution. No EXIF data is written, so the image must already
  // be upright.
  if (tjCompress2(handle.get(), image.data, image.cols,
                  static_cast<int>(image.step), image.rows, TJPF_BGR, &buffer,
                  &size, TJSAMP_444, quality, 0) != 0) {
    tjFree(buffer);
    throw std::runtime_error(std::string("cannot encode a JPEG image (") +
                             tjGetErrorStr2(handle.get()) + ")");
  }
  std::vector<unsigned char> bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}

}  // namespace pellmora
