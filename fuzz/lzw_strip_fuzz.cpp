// The TIFF writer's LZW strip encoder against libtiff's: any bytes become a
// strip of BGR rows, which both encode; the bytes must be the same.
//   input byte 0: rows in the strip, 1 + byte % 4
//   input byte 1: how often the rest is repeated to fill the rows,
//                 1 + byte (so that short inputs reach the table's clears
//                 and the ratio checks)
//   the rest:     samples, cut to whole pixels per row
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/lzw_strip.h"

namespace {

void quietly(const char*, const char*, va_list) {}

// The strip libtiff writes for `rgb`, a one-strip TIFF in memory read back.
std::vector<std::uint8_t> libtiffStrip(const std::vector<std::uint8_t>& rgb,
                                       std::uint32_t width,
                                       std::uint32_t rows) {
  const int fd = memfd_create("strip.tiff", 0);
  if (fd < 0) std::abort();
  pellmora::TiffLayout layout = pellmora::tiffLayout(width, rows);
  layout.rowsPerStrip = rows;
  TIFF* out = TIFFFdOpen(fd, "strip.tiff", "w");
  if (!out || !pellmora::applyTiffLayout(out, layout) ||
      TIFFWriteEncodedStrip(out, 0, const_cast<std::uint8_t*>(rgb.data()),
                            static_cast<tmsize_t>(rgb.size())) < 0) {
    std::abort();
  }
  TIFFFlush(out);
  lseek(fd, 0, SEEK_SET);
  TIFF* in = TIFFFdOpen(dup(fd), "strip.tiff", "r");
  if (!in) std::abort();
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(TIFFRawStripSize(in, 0)));
  if (TIFFReadRawStrip(in, 0, bytes.data(),
                       static_cast<tmsize_t>(bytes.size())) < 0) {
    std::abort();
  }
  TIFFClose(in);
  TIFFClose(out);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 5) return 0;
  TIFFSetErrorHandler(quietly);
  TIFFSetWarningHandler(quietly);
  const std::size_t rows = 1 + data[0] % 4;
  const std::size_t repeats = 1 + data[1];
  const std::size_t samples = (size - 2) * repeats;
  const std::size_t pixels = samples / (3 * rows);
  if (pixels == 0) return 0;
  std::vector<std::uint8_t> bgr(3 * pixels * rows);
  for (std::size_t i = 0; i < bgr.size(); ++i) {
    bgr[i] = data[2 + i % (size - 2)];
  }
  std::vector<std::uint8_t> rgb(bgr.size());
  for (std::size_t i = 0; i < bgr.size(); i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  pellmora::LzwStripEncoder encoder;
  std::vector<std::uint8_t> ours;
  encoder.encode({bgr.data(), 3 * pixels, pixels, rows}, ours);
  if (ours != libtiffStrip(rgb, static_cast<std::uint32_t>(pixels),
                           static_cast<std::uint32_t>(rows))) {
    std::abort();
  }
  return 0;
}
