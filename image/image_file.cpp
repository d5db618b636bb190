#include "image/image_file.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/platform/file.h"
#include "image/buffer_pool.h"
#include "image/image_damage.h"

namespace pellmora {
namespace {

// Reading a file from disk, libjpeg's standard source answers every request
// past the file's end with an end-of-image marker: a truncated file is
// decoded as if the marker followed, and its missing rows come out grey.
// Decoding from memory the library stops instead, and the rows keep what was
// decoded last. The same markers after the bytes in memory give the file
// reader's result; no request can reach past them, as libjpeg reads at most
// one marker segment (under 64 KiB) past the data before it meets one.
constexpr std::size_t kEndMarkerPairs = 36 * 1024;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf failed;
};

// A JPEG header's size; `scanStart` is where the first scan's data begins.
// False when libjpeg cannot read the header.
bool readJpegHeader(const uchar* data, std::size_t size, cv::Size& imageSize,
                    std::size_t& scanStart) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->failed, 1);
  };
  errors.manager.output_message = [](j_common_ptr) {};
  if (setjmp(errors.failed) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  imageSize = cv::Size(static_cast<int>(info.image_width),
                       static_cast<int>(info.image_height));
  scanStart = size - info.src->bytes_in_buffer;
  jpeg_destroy_decompress(&info);
  return true;
}

struct PngReading {
  const uchar* data;
  std::size_t size;
  std::size_t at;
};

// A PNG header's size; false when libpng cannot read it.
bool readPngHeader(const uchar* data, std::size_t size, cv::Size& imageSize) {
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, const char*) {});
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  PngReading reading{data, size, 0};
  png_set_read_fn(png, &reading,
                  [](png_structp png, png_bytep out, png_size_t count) {
                    auto* from = static_cast<PngReading*>(png_get_io_ptr(png));
                    if (count > from->size - from->at)
                      png_error(png, "file ends early");
                    std::memcpy(out, from->data + from->at, count);
                    from->at += count;
                  });
  png_read_info(png, info);
  imageSize = cv::Size(static_cast<int>(png_get_image_width(png, info)),
                       static_cast<int>(png_get_image_height(png, info)));
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The header's size and, for a JPEG, whether an end marker follows its
// first scan (entropy-coded data never holds one). For a JPEG the end
// markers are appended.
void examine(EncodedImage& encoded) {
  std::vector<uchar>& bytes = encoded.bytes;
  if (startsAsPng(bytes)) {
    readPngHeader(bytes.data(), bytes.size(), encoded.size);
    return;
  }
  if (!startsAsJpeg(bytes)) return;
  const std::size_t dataSize = bytes.size();
  std::size_t scanStart = dataSize;
  if (readJpegHeader(bytes.data(), dataSize, encoded.size, scanStart)) {
    const uchar endMarker[] = {0xFF, 0xD9};
    encoded.truncated =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(scanStart),
                    bytes.end(), std::begin(endMarker),
                    std::end(endMarker)) == bytes.end();
  }
  bytes.reserve(dataSize + 2 * kEndMarkerPairs);
  for (std::size_t i = 0; i < kEndMarkerPairs; ++i) {
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
  }
}

}  // namespace

std::string byteCount(double bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  while (bytes >= 1000 && unit < 6) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes,
                units[unit]);
  return text;
}

namespace {

cv::Mat rotatedIf(cv::Mat image, bool rotate) {
  if (rotate && !image.empty()) {
    cv::rotate(image, image, cv::ROTATE_90_COUNTERCLOCKWISE);
  }
  return image;
}

}  // namespace

bool startsAsJpeg(const std::vector<uchar>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
         bytes[2] == 0xFF;
}

bool startsAsPng(const std::vector<uchar>& bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

UnreadableImage::UnreadableImage(const std::string& path,
                                 const std::string& reason)
    : std::runtime_error("cannot read " + path +
                         (reason.empty() ? "" : ": " + reason)) {}

namespace {

// The file's bytes with room for `spare` more after them; only its first
// `limit` bytes when it is longer.
std::vector<uchar> readFile(const std::string& path, std::size_t spare,
                            std::size_t limit = SIZE_MAX) {
  std::error_code error;
  platform::File file = platform::openForReading(path, error);
  if (!file.isOpen()) throw UnreadableImage(path, error.message());
  const platform::FileStatus status = file.status(error);
  if (error) throw UnreadableImage(path, error.message());
  if (!status.regular) throw UnreadableImage(path, "not a regular file");
  // Read in one piece of the file's size, then on in pieces for a file
  // that grew meanwhile.
  const auto readSome = [&](uchar* into, std::size_t count) {
    const std::size_t got = file.read(into, count, error);
    if (error) throw UnreadableImage(path, error.message());
    return got;
  };
  std::vector<uchar> bytes;
  const auto size =
      std::min(limit, static_cast<std::size_t>(status.size));
  bytes.reserve(size + spare);
  bytes.resize(size);
  bytes.resize(readSome(bytes.data(), size));
  if (bytes.size() == limit) return bytes;
  std::vector<uchar> more(std::size_t(1) << 16);
  while (const std::size_t got = readSome(more.data(), more.size())) {
    bytes.insert(bytes.end(), more.begin(), more.begin() + got);
  }
  return bytes;
}

}  // namespace

std::vector<uchar> readFileBytes(const std::string& path) {
  return readFile(path, 0);
}

cv::Size readImageSize(const std::string& path) {
  // The header lies in the file's first kilobytes, after the Exif block.
  for (std::size_t prefix = std::size_t(1) << 16;; prefix *= 8) {
    const std::vector<uchar> bytes = readFile(path, 0, prefix);
    cv::Size size;
    std::size_t scanStart = 0;
    if (startsAsPng(bytes)) {
      readPngHeader(bytes.data(), bytes.size(), size);
    } else if (startsAsJpeg(bytes)) {
      readJpegHeader(bytes.data(), bytes.size(), size, scanStart);
    }
    if (size.area() > 0 || bytes.size() < prefix) return size;
  }
}

EncodedImage readEncodedImage(const std::string& path) {
  EncodedImage encoded;
  encoded.bytes = readFile(path, 2 * kEndMarkerPairs);
  encoded.fileSize = encoded.bytes.size();
  examine(encoded);
  return encoded;
}

void refuseOversized(const EncodedImage& encoded, const std::string& path,
                     int imagesInRun, std::uint64_t memoryLimit) {
  // Decoded in colour: three bytes a pixel.
  const double pixels = static_cast<double>(encoded.size.width) *
                        static_cast<double>(encoded.size.height);
  const double decoded = 3 * pixels;
  const double composite = decoded * std::max(imagesInRun, 1);
  const double limit = static_cast<double>(memoryLimit);
  if (decoded <= limit && composite <= limit) return;
  const std::string size = std::to_string(encoded.size.width) + " x " +
                           std::to_string(encoded.size.height) + " pixels";
  const std::string available =
      ", more than the " + byteCount(limit) + " this process may use";
  if (decoded > limit) {
    throw UnreadableImage(
        path, size + " need " + byteCount(decoded) + " decoded" + available);
  }
  throw UnreadableImage(
      path, size + ": the composite of " + std::to_string(imagesInRun) +
                " such images needs " + byteCount(composite) + available);
}

cv::Mat decodeImage(const EncodedImage& encoded, bool rotate) {
  if (encoded.bytes.empty()) return cv::Mat();
  try {
    cv::Mat image = pooledMat();
    return rotatedIf(cv::imdecode(encoded.bytes, cv::IMREAD_COLOR, &image),
                     rotate);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

cv::Mat loadImage(const std::string& path, bool rotate,
                  std::uint64_t memoryLimit) {
  const EncodedImage encoded = readEncodedImage(path);
  refuseOversized(encoded, path, 1, memoryLimit);
  cv::Mat image = decodeImage(encoded, rotate);
  if (image.empty()) throw UnreadableImage(path, whyUndecodable(encoded));
  return image;
}

cv::Mat readImage(const std::string& path, bool rotate) {
  try {
    return loadImage(path, rotate, UINT64_MAX);
  } catch (const UnreadableImage&) {
    return cv::Mat();
  }
}

}  // namespace pellmora
