#include "stitcher/tiff_writer_layout.h"

#include <algorithm>

namespace pellmora {
namespace {

constexpr std::uint64_t kChannels = 3;
// cv::imwrite fills a strip up to this many bytes, with at least one row.
constexpr std::uint64_t kStripTargetBytes = 8192;

std::uint32_t rowsPerStripFor(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t rows = kStripTargetBytes / (width * kChannels);
  return static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(height, rows)));
}

// libtiff's LZW codes are at most 12 bits and each stands for at least one
// byte; besides those, a strip holds clear codes (one per 3836 codes when the
// table fills, one per 10000 bytes at most from the ratio check, one at the
// start), the last code and the end code. n / 1024 + 16 covers the extras.
std::uint64_t lzwBound(std::uint64_t bytes) {
  return bytes + bytes / 2 + bytes / 1024 + 16;
}

}  // namespace

std::uint32_t TiffLayout::rowsInStrip(std::uint32_t strip) const {
  const std::uint32_t first = strip * rowsPerStrip;
  return std::min(rowsPerStrip, height - first);
}

std::uint64_t tiffSizeBound(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t rowBytes = width * kChannels;
  const std::uint32_t rowsPerStrip = rowsPerStripFor(width, height);
  const std::uint64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  const std::uint64_t lastRows = height - (strips - 1) * rowsPerStrip;
  const std::uint64_t header = 16;
  // A dozen tags with their out-of-line values, and two 8-byte entries
  // (offset and byte count) per strip, both with room to spare.
  const std::uint64_t directory = 4096 + 16 * strips;
  return header + (strips - 1) * lzwBound(rowsPerStrip * rowBytes) +
         lzwBound(lastRows * rowBytes) + directory;
}

TiffLayout tiffLayout(std::uint32_t width, std::uint32_t height,
                      std::uint64_t bigTiffFrom) {
  TiffLayout layout;
  layout.width = width;
  layout.height = height;
  layout.rowBytes = width * kChannels;
  layout.rowsPerStrip = rowsPerStripFor(width, height);
  layout.strips = (height + layout.rowsPerStrip - 1) / layout.rowsPerStrip;
  layout.bigTiff = tiffSizeBound(width, height) >= bigTiffFrom;
  return layout;
}

bool applyTiffLayout(TIFF* tif, const TiffLayout& layout) {
  // The order in which cv::imwrite sets them; libtiff writes tags sorted.
  return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width) &&
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip) &&
         TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
         TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
}

}  // namespace pellmora
