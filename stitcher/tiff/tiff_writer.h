// The TIFF writer of stitched images: the same file as cv::imwrite writes for
// ".tiff" and ".tif" (LZW with horizontal differencing, its strips and tags),
// with the strips compressed on several threads, and BigTIFF for images whose
// file would pass the 4 GiB that classic TIFF can address.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

namespace pellmora {

// Classic TIFF addresses its file with 32-bit offsets: its largest file.
inline constexpr std::uint64_t kClassicTiffLimit = 0xFFFFFFFF;

// A TIFF that could not be written; names the path and the reason.
class TiffWriteError : public std::runtime_error {
 public:
  TiffWriteError(const std::string& path, const std::string& reason);

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The coder of the strips: the writer's own (see lzw_strip.h), or libtiff's
// (see libtiff_strip.h), which gives the same bytes at about half the speed.
enum class LzwCoder { Own, Libtiff };

// The coder that a build writes with unless told otherwise: its own, or
// libtiff's when configured with PELLMORA_LIBTIFF_LZW=ON.
LzwCoder builtLzwCoder();

struct TiffWriteOptions {
  // Threads that compress strips, the writing one included, at most as many
  // as the process may use; 0 for all of those.
  int threads = 0;
  // The largest file written as classic TIFF; an image whose classic file
  // would be larger, counting its directory at the largest it can be, is
  // written as BigTIFF. Tests lower it to reach BigTIFF cheaply.
  std::uint64_t classicLimit = kClassicTiffLimit;
  // Which coder compresses the strips.
  LzwCoder coder = builtLzwCoder();

  // Throws std::invalid_argument naming the first field that holds no
  // valid value.
  void Check() const;
};

// Writes an 8-bit 3-channel BGR image to path as an RGB TIFF. A classic file
// is byte for byte what cv::imwrite(path, image) writes.
// The file appears under path only when complete, replacing one there; on any
// failure a TiffWriteError is thrown and path is left as it was. Throws
// std::invalid_argument when options.Check() does.
void writeTiff(const std::string& path, const cv::Mat& image,
               const TiffWriteOptions& options = {});

}  // namespace pellmora
