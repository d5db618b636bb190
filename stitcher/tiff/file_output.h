// libtiff writing a TIFF onto an open file: the header at once, then strips
// compressed elsewhere, in order, then the directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform/file.h"
#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/messages.h"

namespace pellmora {

// What libtiff's file procedures of one TiffFileOutput reach.
struct TiffFileChannel {
  platform::File* file;
  TiffMessages* messages;
};

class TiffFileOutput {
 public:
  // Starts the TIFF of layout on the empty `file` (kept open by the caller).
  // Throws std::runtime_error with the reason when libtiff or the file fails.
  TiffFileOutput(platform::File& file, const TiffLayout& layout);

  TiffFileOutput(const TiffFileOutput&) = delete;
  TiffFileOutput& operator=(const TiffFileOutput&) = delete;

  // Appends the compressed bytes of strip; strips must come in order.
  // Throws std::runtime_error with the reason on failure.
  void writeStrip(std::uint32_t strip, const std::uint8_t* bytes,
                  std::size_t size);

  // Writes the directory and releases the handle; the file is then complete.
  // Throws std::runtime_error with the reason on failure.
  void finish();

 private:
  TiffMessages messages_;
  TiffFileChannel channel_;
  TiffHandle tif_;
};

}  // namespace pellmora
