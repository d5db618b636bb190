/*
 * Lets libtiff write a TIFF onto a descriptor that the caller has opened. The constructor starts
 * the file and sets its tags, writeStrip passes on bytes that are already compressed, and finish
 * writes the directory and closes. libtiff reaches the file through the callbacks, which note
 * system errors in the messages that the methods then use for their exceptions. The descriptor
 * must stay open until finish returns.
 */
#include "stitcher/tiff/file_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace pellmora {
namespace {

// The handle is the address of the output's channel_ member, so the TiffFileOutput must stay at
// one address while the TIFF is open.
TiffFileChannel& channelOf(thandle_t handle) {
  return *static_cast<TiffFileChannel*>(handle);
}

tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size) {
  TiffFileChannel& channel = channelOf(handle);
  const ssize_t got = ::read(channel.fd, buffer, static_cast<size_t>(size));
  if (got < 0) channel.messages->noteSystemError(errno);
  return got;
}

// Writes everything or reports the system's reason; a short write counts as
// a failure, which libtiff turns into its own error.
tmsize_t writeFile(thandle_t handle, void* buffer, tmsize_t size) {
  TiffFileChannel& channel = channelOf(handle);
  const auto* bytes = static_cast<const char*>(buffer);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t wrote =
        ::write(channel.fd, bytes + done, static_cast<size_t>(size - done));
    // Interrupted before any byte was written, so the same range is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in as the reason.
      channel.messages->noteSystemError(wrote < 0 ? errno : EIO);
      return done > 0 ? done : -1;
    }
    done += wrote;
  }
  return done;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
  TiffFileChannel& channel = channelOf(handle);
  const off_t position =
      ::lseek(channel.fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    channel.messages->noteSystemError(errno);
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(position);
}

int closeFile(thandle_t) { return 0; }  // the caller owns the descriptor

toff_t fileSize(thandle_t handle) {
  struct stat status {};
  if (::fstat(channelOf(handle).fd, &status) != 0) return 0;
  return static_cast<toff_t>(status.st_size);
}

// Returning 0 declines memory mapping, and libtiff falls back on readFile.
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

}  // namespace

TiffFileOutput::TiffFileOutput(int fd, const TiffLayout& layout)
    : channel_{fd, &messages_} {
  const TiffOpenOptionsPtr options = openOptionsReportingTo(messages_);
  // "w" writes little-endian; "8" makes it BigTIFF.
  tif_.reset(TIFFClientOpenExt("", layout.bigTiff ? "w8" : "w", &channel_,
                               readFile, writeFile, seekFile, closeFile,
                               fileSize, noMap, noUnmap, options.get()));
  if (!tif_) {
    throw std::runtime_error(messages_.reason("cannot start the TIFF"));
  }
  // The tags must be in place before the first strip is written.
  if (!applyTiffLayout(tif_.get(), layout)) {
    throw std::runtime_error(messages_.reason("cannot set the TIFF's tags"));
  }
}

void TiffFileOutput::writeStrip(std::uint32_t strip, const std::uint8_t* bytes,
                                std::size_t size) {
  // The const_cast is needed only because libtiff's parameter is not const.
  if (TIFFWriteRawStrip(tif_.get(), strip, const_cast<std::uint8_t*>(bytes),
                        static_cast<tmsize_t>(size)) < 0) {
    throw std::runtime_error(messages_.reason("cannot write a strip"));
  }
}

void TiffFileOutput::finish() {
  if (!TIFFWriteDirectory(tif_.get())) {
    throw std::runtime_error(messages_.reason("cannot write the directory"));
  }
  // As cv::imwrite does: directory first, then close (which has nothing left
  // to flush).
  TIFFClose(tif_.release());
}

}  // namespace pellmora
