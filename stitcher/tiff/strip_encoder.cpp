/*
 * Runs libtiff on a write handle whose callbacks append to a vector in memory instead of a file.
 * The constructor opens the handle on sink_ and sets the layout's tags. Each encode() then points
 * sink_.bytes at the caller's vector for one strip write, while writeToSink collects the output.
 */
#include "stitcher/tiff/strip_encoder.h"

#include <cstdio>
#include <stdexcept>

namespace pellmora {
namespace {

// The handle's header goes nowhere and every strip is placed right after it:
// only the bytes of the strip being encoded are kept.
constexpr std::uint64_t kHeaderEnd = 16;

TiffStripSink& sinkOf(thandle_t handle) {
  return *static_cast<TiffStripSink*>(handle);
}

tmsize_t readNothing(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t writeToSink(thandle_t handle, void* buffer, tmsize_t size) {
  TiffStripSink& sink = sinkOf(handle);
  // With no vector set, as during the constructor, bytes are dropped but still move the position.
  if (sink.bytes != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    sink.bytes->insert(sink.bytes->end(), bytes, bytes + size);
  }
  sink.position += static_cast<std::uint64_t>(size);
  return size;
}

toff_t seekInSink(thandle_t handle, toff_t offset, int whence) {
  TiffStripSink& sink = sinkOf(handle);
  switch (whence) {
    case SEEK_SET:
      sink.position = offset;
      break;
    case SEEK_CUR:
      sink.position += offset;
      break;
    default:
      // The end stays at 16 whatever was written: offset 0 gives 16 even after a strip moved the
      // position to 5016.
      sink.position = kHeaderEnd + offset;
      break;
  }
  return sink.position;
}

int closeSink(thandle_t) { return 0; }
toff_t sinkSize(thandle_t) { return kHeaderEnd; }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

}  // namespace

// libtiff keeps the address of sink_, and messages_ is declared before tif_ so that it is
// destroyed after the handle.
TiffStripEncoder::TiffStripEncoder(const TiffLayout& layout)
    : sink_{nullptr, 0, &messages_} {
  const TiffOpenOptionsPtr options = openOptionsReportingTo(messages_);
  // BigTIFF, so that no strip offset of this scratch handle can overflow; the
  // compressed bytes do not depend on the container.
  tif_.reset(TIFFClientOpenExt("", "w8", &sink_, readNothing, writeToSink,
                               seekInSink, closeSink, sinkSize, noMap, noUnmap,
                               options.get()));
  if (!tif_) {
    throw std::runtime_error(messages_.reason("cannot start a strip encoder"));
  }
  if (!applyTiffLayout(tif_.get(), layout)) {
    throw std::runtime_error(messages_.reason("cannot set the TIFF's tags"));
  }
}

std::size_t TiffStripEncoder::encode(std::uint32_t strip, std::uint8_t* rgb,
                                     std::size_t size,
                                     std::vector<std::uint8_t>& out) {
  const std::size_t before = out.size();
  sink_.bytes = &out;
  const tmsize_t written = TIFFWriteEncodedStrip(tif_.get(), strip, rgb,
                                                 static_cast<tmsize_t>(size));
  // The vector belongs to the caller, so the pointer must not outlast this call, even when the
  // check below throws.
  sink_.bytes = nullptr;
  // libtiff returns the count of uncompressed bytes taken, or -1, hence the comparison with size.
  if (written < 0 || static_cast<std::size_t>(written) != size) {
    throw std::runtime_error(messages_.reason("cannot compress a strip"));
  }
  return out.size() - before;
}

}  // namespace pellmora
