#include "image/jpeg_region.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "common/path_text.h"
#include "common/platform/file.h"
#include "image/exif_orientation.h"
#include "image/image_file.h"

namespace pellmora {
namespace {

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void ignoreWarning(j_common_ptr, int) {}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Whether an APP1 Exif segment asks for an orientation other than "as
// stored".
bool turnedByExif(const jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 &&
        exifOrientation(m->data, m->data_length) != 1) {
      return true;
    }
  }
  return false;
}

enum class Decoded { Done, NotJpeg, Turned };

// Decodes `block` of a JPEG file at full size into `out` when `reduction`
// is 0, else the whole image scaled by 1 / `reduction`.
Decoded decodeJpeg(const std::string& path, const cv::Rect& block,
                   int reduction, cv::Mat& out) {
  std::unique_ptr<std::FILE, FileCloser> file(
      platform::openStream(pathFromUtf8(path), "rb"));
  if (!file) return Decoded::NotJpeg;
  jpeg_decompress_struct info;
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jumpOnError;
  error.manager.emit_message = ignoreWarning;
  // Nothing with a destructor lives between here and the jumps back.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    out.release();
    return Decoded::NotJpeg;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file.get());
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  if (turnedByExif(info.marker_list)) {
    jpeg_destroy_decompress(&info);
    return Decoded::Turned;
  }
  info.out_color_space = JCS_EXT_BGR;
  const bool whole = reduction > 0;
  if (whole) {
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(reduction);
  }
  jpeg_start_decompress(&info);
  const cv::Rect image(0, 0, static_cast<int>(info.output_width),
                       static_cast<int>(info.output_height));
  const cv::Rect wanted = whole ? image : block & image;
  if (wanted.empty()) {
    jpeg_destroy_decompress(&info);
    out.release();
    return Decoded::Done;
  }
  // Smooth chroma upsampling reads the columns beside the decoded ones; a
  // margin of one MCU keeps the wanted columns as a whole decode gives them.
  const int margin = 32;
  const int left = std::max(0, wanted.x - margin);
  const int right = std::min(image.width, wanted.br().x + margin);
  JDIMENSION xOffset = static_cast<JDIMENSION>(left);
  JDIMENSION width = static_cast<JDIMENSION>(right - left);
  jpeg_crop_scanline(&info, &xOffset, &width);
  jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(wanted.y));
  out.create(wanted.height, static_cast<int>(width), CV_8UC3);
  while (info.output_scanline < static_cast<JDIMENSION>(wanted.br().y)) {
    JSAMPROW row = out.ptr(static_cast<int>(info.output_scanline) - wanted.y);
    jpeg_read_scanlines(&info, &row, 1);
  }
  // The rows below the block are never decoded.
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  out = out.colRange(wanted.x - static_cast<int>(xOffset),
                     wanted.x - static_cast<int>(xOffset) + wanted.width)
            .clone();
  return Decoded::Done;
}

// As cv::imread(path, flags) decodes the file, a truncated JPEG included.
cv::Mat decodeWhole(const std::string& path, int flags) {
  try {
    return cv::imdecode(readEncodedImage(path).bytes, flags);
  } catch (const UnreadableImage&) {
    return cv::Mat();
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

}  // namespace

cv::Mat decodeBlock(const std::string& path, cv::Rect block) {
  cv::Mat out;
  if (decodeJpeg(path, block, 0, out) == Decoded::Done) return out;
  const cv::Mat whole = decodeWhole(path, cv::IMREAD_COLOR);
  const cv::Rect inside = block & cv::Rect(0, 0, whole.cols, whole.rows);
  if (inside.empty()) return cv::Mat();
  return whole(inside).clone();
}

cv::Mat decodeReduced(const std::string& path, int reduction) {
  cv::Mat out;
  if (decodeJpeg(path, {}, reduction, out) == Decoded::Done) return out;
  switch (reduction) {
    case 1:
      return decodeWhole(path, cv::IMREAD_COLOR);
    case 2:
      return decodeWhole(path, cv::IMREAD_REDUCED_COLOR_2);
    case 4:
      return decodeWhole(path, cv::IMREAD_REDUCED_COLOR_4);
    default:
      return decodeWhole(path, cv::IMREAD_REDUCED_COLOR_8);
  }
}

}  // namespace pellmora
