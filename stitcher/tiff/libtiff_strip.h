// The strips of an 8-bit RGB TIFF with LZW and horizontal differencing, coded
// by libtiff itself on a handle that keeps only the coded bytes, in memory:
// the TIFF writer's fallback from its own LzwStripEncoder, the same bytes
// about half as fast.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stitcher/tiff/lzw_strip.h"
#include "stitcher/tiff/messages.h"

namespace pellmora {

class LibtiffStripEncoder {
 public:
  LibtiffStripEncoder() = default;
  LibtiffStripEncoder(const LibtiffStripEncoder&) = delete;
  LibtiffStripEncoder& operator=(const LibtiffStripEncoder&) = delete;

  // As LzwStripEncoder::encode. Throws std::runtime_error with libtiff's
  // reason when it cannot code the strip.
  std::size_t encode(const BgrRows& rows, std::vector<std::uint8_t>& out);

  // The same for `rows` rows of `pixels` pixels each, already in RGB order
  // and one after the other from `rgb`.
  std::size_t encodeRgb(const std::uint8_t* rgb, std::size_t pixels,
                        std::size_t rows, std::vector<std::uint8_t>& out);

  // Where the handle writes: the bytes of the strip being coded go to
  // `bytes`; the rest (the header) goes nowhere.
  struct Sink {
    std::vector<std::uint8_t>* bytes = nullptr;
    toff_t position = 0;
  };

 private:
  // A handle for strips of up to `rows` rows of `pixels` pixels.
  void start(std::size_t pixels, std::size_t rows);

  Sink sink_;
  TiffMessages messages_;
  TiffHandle tif_;
  std::size_t pixels_ = 0;
  std::size_t rowsPerStrip_ = 0;
  std::uint32_t strips_ = 0;     // in the handle's image
  std::uint32_t nextStrip_ = 0;  // the handle's next unwritten strip
  std::vector<std::uint8_t> rgb_;
};

}  // namespace pellmora
