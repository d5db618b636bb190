/*
 * Lets libtiff write a TIFF onto a platform::File through client procedures, which get the address
 * of channel_ as their handle. The constructor opens the TIFF and sets its tags, the coded strips
 * follow, and finish() adds the directory and closes. A failing read, write or seek notes the
 * system's error in messages_ and returns libtiff's failure value; the method that called libtiff
 * then throws.
 */
#include "stitcher/tiff/file_output.h"

#include <stdexcept>

namespace pellmora {
namespace {

TiffFileChannel& channelOf(thandle_t handle) {
  return *static_cast<TiffFileChannel*>(handle);
}

tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size) {
  TiffFileChannel& channel = channelOf(handle);
  std::error_code error;
  const std::size_t got =
      channel.file->read(buffer, static_cast<std::size_t>(size), error);
  // A count below size is passed on as it is; only an error becomes -1.
  if (error) {
    channel.messages->noteSystemError(error);
    return -1;
  }
  return static_cast<tmsize_t>(got);
}

// Writes everything or reports the system's reason, which libtiff turns
// into its own error.
tmsize_t writeFile(thandle_t handle, void* buffer, tmsize_t size) {
  TiffFileChannel& channel = channelOf(handle);
  std::error_code error;
  if (!channel.file->writeAll(buffer, static_cast<std::size_t>(size), error)) {
    channel.messages->noteSystemError(error);
    return -1;
  }
  return size;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
  TiffFileChannel& channel = channelOf(handle);
  std::error_code error;
  const std::int64_t position =
      channel.file->seek(static_cast<std::int64_t>(offset), whence, error);
  // toff_t is unsigned, so the failure value is -1 cast to it, the largest offset.
  if (position < 0) {
    channel.messages->noteSystemError(error);
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(position);
}

int closeFile(thandle_t) { return 0; }  // the caller owns the file

toff_t fileSize(thandle_t handle) {
  std::error_code error;
  const platform::FileStatus status = channelOf(handle).file->status(error);
  return error ? 0 : static_cast<toff_t>(status.size);
}

// Returning 0 tells libtiff that the file cannot be mapped, so it reads through readFile instead.
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

}  // namespace

TiffFileOutput::TiffFileOutput(platform::File& file, const TiffLayout& layout)
    : channel_{&file, &messages_} {
  const TiffOpenOptionsPtr options = openOptionsReportingTo(messages_);
  // "w" writes little-endian; "8" makes it BigTIFF.
  tif_.reset(TIFFClientOpenExt("", layout.bigTiff ? "w8" : "w", &channel_,
                               readFile, writeFile, seekFile, closeFile,
                               fileSize, noMap, noUnmap, options.get()));
  if (!tif_) {
    throw std::runtime_error(messages_.reason("cannot start the TIFF"));
  }
  // The tags must stand before the first strip, since libtiff works out the strip tables from
  // them.
  if (!applyTiffLayout(tif_.get(), layout)) {
    throw std::runtime_error(messages_.reason("cannot set the TIFF's tags"));
  }
}

void TiffFileOutput::writeStrip(std::uint32_t strip, const std::uint8_t* bytes,
                                std::size_t size) {
  // This call bypasses libtiff's codec, so the bytes must already be coded as the tags declare.
  if (TIFFWriteRawStrip(tif_.get(), strip, const_cast<std::uint8_t*>(bytes),
                        static_cast<tmsize_t>(size)) < 0) {
    throw std::runtime_error(messages_.reason("cannot write a strip"));
  }
}

// Emptying tif_ before the close keeps the destructor from closing the handle again, and no strip
// can follow.
void TiffFileOutput::finish() {
  if (!TIFFWriteDirectory(tif_.get())) {
    throw std::runtime_error(messages_.reason("cannot write the directory"));
  }
  // As cv::imwrite does: directory first, then close (which has nothing left
  // to flush).
  TIFFClose(tif_.release());
}

}  // namespace pellmora
