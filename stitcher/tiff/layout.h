// How a TIFF of an 8-bit 3-channel image is laid out: the strips, the tags and
// the container (classic TIFF or BigTIFF). The strip layout is the one
// cv::imwrite chooses, so that the files come out byte for byte the same.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace pellmora {

// Bytes before the first strip of a classic TIFF.
inline constexpr std::uint64_t kClassicTiffHeader = 8;

struct TiffLayout {
  std::uint32_t width = 0;         // columns
  std::uint32_t height = 0;        // rows
  std::uint64_t rowBytes = 0;      // bytes of one row of RGB samples
  std::uint32_t rowsPerStrip = 0;  // every strip but perhaps the last
  std::uint32_t strips = 0;
  bool bigTiff = false;

  // Rows in the given strip: rowsPerStrip, or fewer in the last one.
  std::uint32_t rowsInStrip(std::uint32_t strip) const;
};

// The layout of a width x height image (both at least 1), classic TIFF.
TiffLayout tiffLayout(std::uint32_t width, std::uint32_t height);

// An upper bound on the bytes that the directory, with its tag values and
// strip tables, adds after the last strip.
std::uint64_t directoryBound(const TiffLayout& layout);

// Sets the image's tags on tif: size, unsigned 8-bit RGB samples in one plane,
// LZW with horizontal differencing, the strip height. False when libtiff
// refuses one (its error handler has the reason).
bool applyTiffLayout(TIFF* tif, const TiffLayout& layout);

}  // namespace pellmora
