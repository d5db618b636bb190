/*
 * Codes strips by having libtiff write them to a TIFF that exists only as a Sink, which appends
 * the coded bytes to the caller's vector. encode() reorders BGR rows into rgb_ and passes them to
 * encodeRgb(), which writes one strip per call and has start() open a new handle when the current
 * one does not fit or is used up.
 */
#include "stitcher/tiff/libtiff_strip.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "stitcher/tiff/layout.h"

namespace pellmora {
namespace {

using Sink = LibtiffStripEncoder::Sink;

// Every strip is written at the end of a file that never grows past its
// header: libtiff places each new strip there.
constexpr toff_t kHeaderEnd = 16;

// At most this many strips per handle, so that its strip tables stay small.
constexpr std::uint32_t kStripsPerHandle = 1024;

Sink& sinkOf(thandle_t handle) { return *static_cast<Sink*>(handle); }

tmsize_t readNothing(thandle_t, void*, tmsize_t) { return 0; }

// With no vector set, the bytes are dropped but the position still advances, so libtiff sees a
// write that succeeded.
tmsize_t writeToSink(thandle_t handle, void* buffer, tmsize_t size) {
  Sink& sink = sinkOf(handle);
  if (sink.bytes != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    sink.bytes->insert(sink.bytes->end(), bytes, bytes + size);
  }
  sink.position += static_cast<toff_t>(size);
  return size;
}

toff_t seekInSink(thandle_t handle, toff_t offset, int whence) {
  Sink& sink = sinkOf(handle);
  if (whence == SEEK_SET) {
    sink.position = offset;
  } else if (whence == SEEK_CUR) {
    sink.position += offset;
  } else {
    // The end stays fixed whatever was written: after a 500-byte strip from 16 the position is
    // 516, yet seeking to the end gives 16 again.
    sink.position = kHeaderEnd + offset;
  }
  return sink.position;
}

int closeSink(thandle_t) { return 0; }
toff_t sinkSize(thandle_t) { return kHeaderEnd; }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

}  // namespace

void LibtiffStripEncoder::start(std::size_t pixels, std::size_t rows) {
  constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (pixels > kLargest / 3 || rows > kLargest) {
    throw std::runtime_error("libtiff cannot code a strip this large");
  }
  // The old handle goes first, because it refers to the sink and messages that are renewed next.
  tif_.reset();
  messages_ = TiffMessages();
  sink_ = Sink();
  // Keeps the image height within 32 bits: 8000000 rows allow 536 strips, while small strips get
  // the full 1024. rows must not be 0, as it divides here.
  strips_ = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kLargest / rows, 1, kStripsPerHandle));
  TiffLayout layout = tiffLayout(static_cast<std::uint32_t>(pixels),
                                 static_cast<std::uint32_t>(rows) * strips_);
  // Replaces the height tiffLayout chose: for 100 pixels and 50 rows it picks 27 rows, which would
  // split the caller's strip.
  layout.rowsPerStrip = static_cast<std::uint32_t>(rows);
  const TiffOpenOptionsPtr options = openOptionsReportingTo(messages_);
  // BigTIFF, so that no count of strips reaches a classic file's limit.
  tif_.reset(TIFFClientOpenExt("", "w8", &sink_, readNothing, writeToSink,
                               seekInSink, closeSink, sinkSize, noMap, noUnmap,
                               options.get()));
  if (!tif_ || !applyTiffLayout(tif_.get(), layout)) {
    tif_.reset();
    throw std::runtime_error(messages_.reason("libtiff cannot start a strip"));
  }
  pixels_ = pixels;
  rowsPerStrip_ = rows;
  nextStrip_ = 0;
}

std::size_t LibtiffStripEncoder::encodeRgb(const std::uint8_t* rgb,
                                           std::size_t pixels, std::size_t rows,
                                           std::vector<std::uint8_t>& out) {
  // A shorter strip can reuse the handle, but another width cannot, since the differencing follows
  // the row length. A handle started for 51 rows takes 20 rows and is replaced for 60.
  if (!tif_ || pixels != pixels_ || rows > rowsPerStrip_ ||
      nextStrip_ == strips_) {
    start(pixels, rows);
  }
  const std::size_t before = out.size();
  const tmsize_t size = static_cast<tmsize_t>(3 * pixels * rows);
  sink_.bytes = &out;
  // libtiff codes a copy of the samples, which it differences in place.
  const tmsize_t coded = TIFFWriteEncodedStrip(
      tif_.get(), nextStrip_++, const_cast<std::uint8_t*>(rgb), size);
  // The vector is attached only during the call, so nothing written when a handle opens or closes
  // lands in it.
  sink_.bytes = nullptr;
  if (coded != size) {
    // Without a handle, the next call starts afresh.
    tif_.reset();
    throw std::runtime_error(messages_.reason("libtiff cannot code a strip"));
  }
  return out.size() - before;
}

std::size_t LibtiffStripEncoder::encode(const BgrRows& rows,
                                        std::vector<std::uint8_t>& out) {
  rgb_.resize(3 * rows.pixels * rows.rows);
  std::uint8_t* to = rgb_.data();
  for (std::size_t y = 0; y < rows.rows; ++y) {
    // The stride skips any padding between rows, while rgb_ is filled without gaps, as encodeRgb()
    // expects.
    const std::uint8_t* from = rows.first + y * rows.stride;
    for (std::size_t x = 0; x < rows.pixels; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return encodeRgb(rgb_.data(), rows.pixels, rows.rows, out);
}

}  // namespace pellmora
