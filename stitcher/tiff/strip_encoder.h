// Compresses single strips of a TIFF with libtiff's own LZW and horizontal
// differencing, away from the file, so that strips can be compressed on
// several threads and then written in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/messages.h"

namespace pellmora {

// Where the encoder's libtiff handle writes: the compressed bytes go to sink.
struct TiffStripSink {
  std::vector<std::uint8_t>* bytes = nullptr;
  std::uint64_t position = 0;
  TiffMessages* messages = nullptr;
};

class TiffStripEncoder {
 public:
  // An encoder for the strips of layout; one thread uses it at a time.
  // Throws std::runtime_error with libtiff's reason when it cannot be set up.
  explicit TiffStripEncoder(const TiffLayout& layout);

  TiffStripEncoder(const TiffStripEncoder&) = delete;
  TiffStripEncoder& operator=(const TiffStripEncoder&) = delete;

  // Appends to out the bytes libtiff writes for strip, given its rows as
  // contiguous RGB samples (which the encoder may overwrite). Returns their
  // count. Throws std::runtime_error with the reason on failure.
  std::size_t encode(std::uint32_t strip, std::uint8_t* rgb, std::size_t size,
                     std::vector<std::uint8_t>& out);

 private:
  TiffMessages messages_;
  TiffStripSink sink_;
  TiffHandle tif_;
};

}  // namespace pellmora
