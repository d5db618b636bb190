// The memory estimate on any image header: the header's size is read from
// the file alone, and the estimate never wraps around, grows with the
// searches at once and holds at least the composite.
// Input: an image file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "image/image_file.h"
#include "stitcher/peak_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const std::string path =
      "/tmp/peak_estimate_fuzz." + std::to_string(::getpid()) + ".jpg";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));
  cv::Size header;
  try {
    header = pellmora::readImageSize(path);
  } catch (const pellmora::UnreadableImage&) {
    std::remove(path.c_str());
    return 0;
  }
  std::remove(path.c_str());
  if (header.width < 0 || header.height < 0) std::abort();
  const int images = static_cast<int>(size % 64) + 1;
  const pellmora::PeakMemory one =
      pellmora::estimatePeak(header, size, images, 1, 16);
  const pellmora::PeakMemory three =
      pellmora::estimatePeak(header, size, images, 3, 16);
  if (three.total() < one.total() || one.total() < one.composite) std::abort();
  return 0;
}
