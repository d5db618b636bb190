#include "image/image_damage.h"

#include <jpeglib.h>

#include <csetjmp>
#include <memory>

namespace pellmora {
namespace {

// What libjpeg said while reading a JPEG from memory: its first warning,
// and the error that stopped it with how far into the data it had read.
struct JpegReading {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  const JOCTET* data = nullptr;
  bool headerRead = false;
  std::string warning;
  std::string error;
  std::size_t errorAt = 0;
};

std::string messageOf(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  return text;
}

void keepError(j_common_ptr info) {
  auto* reading = reinterpret_cast<JpegReading*>(info->err);
  reading->error = messageOf(info);
  const jpeg_source_mgr* source = reinterpret_cast<j_decompress_ptr>(info)->src;
  if (source && source->next_input_byte) {
    reading->errorAt =
        static_cast<std::size_t>(source->next_input_byte - reading->data);
  }
  std::longjmp(reading->jump, 1);
}

void keepFirstWarning(j_common_ptr info, int level) {
  auto* reading = reinterpret_cast<JpegReading*>(info->err);
  if (level < 0 && reading->warning.empty()) reading->warning = messageOf(info);
}

// Reads the JPEG in `bytes` as libjpeg decodes it, its header only or, when
// `wholeData`, every scan at an eighth of the size (which entropy-decodes all
// of the data but skips most of the rest).
std::unique_ptr<JpegReading> readJpeg(const std::vector<uchar>& bytes,
                                      bool wholeData) {
  // On the heap: the jumps back leave what the function changed on its
  // stack undefined.
  auto reading = std::make_unique<JpegReading>();
  reading->data = bytes.data();
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&reading->manager);
  reading->manager.error_exit = keepError;
  reading->manager.emit_message = keepFirstWarning;
  // Nothing with a destructor is made between here and the jumps back.
  if (setjmp(reading->jump) != 0) {
    jpeg_destroy_decompress(&info);
    return reading;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  reading->headerRead = true;
  if (wholeData) {
    info.scale_num = 1;
    info.scale_denom = 8;
    if (info.jpeg_color_space == JCS_YCbCr) {
      info.out_color_space = JCS_GRAYSCALE;
    }
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
        info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
      jpeg_read_scanlines(&info, row, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return reading;
}

std::string endOf(const EncodedImage& encoded) {
  return "truncated at byte " + std::to_string(encoded.fileSize);
}

}  // namespace

std::string whyUndecodable(const EncodedImage& encoded) {
  if (encoded.fileSize == 0) return "empty file";
  if (startsAsPng(encoded.bytes)) return "damaged or truncated PNG data";
  if (!startsAsJpeg(encoded.bytes)) return "not a JPEG or PNG image";
  const std::unique_ptr<JpegReading> reading = readJpeg(encoded.bytes, true);
  if (!reading->headerRead) {
    // Past the file's own bytes lie the end markers that follow them.
    if (reading->errorAt >= encoded.fileSize) {
      return endOf(encoded) + ", within the JPEG header";
    }
    return "damaged JPEG header: " + reading->error;
  }
  if (!reading->error.empty()) return "damaged JPEG data: " + reading->error;
  return "JPEG data the decoder refuses";
}

std::string jpegDamage(const EncodedImage& encoded) {
  if (!startsAsJpeg(encoded.bytes)) return "";
  const std::unique_ptr<JpegReading> reading = readJpeg(encoded.bytes, true);
  const std::string& said =
      reading->warning.empty() ? reading->error : reading->warning;
  if (said.empty()) return "";
  const std::string byLibrary = " (libjpeg: " + said + ")";
  return encoded.truncated
             ? endOf(encoded) + ", its missing rows grey" + byLibrary
             : "damaged JPEG data" + byLibrary;
}

}  // namespace pellmora
