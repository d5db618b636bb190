#include "stitcher/tiff/layout.h"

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

}  // namespace

std::uint32_t TiffLayout::rowsInStrip(std::uint32_t strip) const {
  const std::uint32_t first = strip * rowsPerStrip;
  return std::min(rowsPerStrip, height - first);
}

TiffLayout tiffLayout(std::uint32_t width, std::uint32_t height) {
  TiffLayout layout;
  layout.width = width;
  layout.height = height;
  layout.rowBytes = width * kChannels;
  layout.rowsPerStrip = rowsPerStripFor(width, height);
  layout.strips = (height + layout.rowsPerStrip - 1) / layout.rowsPerStrip;
  return layout;
}

std::uint64_t directoryBound(const TiffLayout& layout) {
  // A dozen tags with their out-of-line values, word alignment, and two
  // entries (offset and byte count) of at most 8 bytes per strip.
  return 4096 + 16 * static_cast<std::uint64_t>(layout.strips);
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
