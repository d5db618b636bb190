// Throughput of one thread compressing the strips of an image for the TIFF
// writer: our LZW strip encoder, reading the BGR rows, against libtiff's
// TIFFWriteEncodedStrip on a handle that keeps the bytes in memory, given the
// same strips already in RGB order (as the writer gave them to libtiff).
// Each side encodes the whole image `--runs` times; the fastest run counts,
// in MB of pixels per second. Pin it to one CPU with taskset.
//
//   bench_tiff_strip IMAGE [--runs 3]
//
// IMAGE is anything cv::imread reads, e.g. a stitched core or a photograph.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/lzw_strip.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Where libtiff's handle writes: only the strips' bytes are kept, each strip
// placed right after a header that goes nowhere.
struct MemorySink {
  Bytes* bytes = nullptr;
  toff_t position = 0;
};

constexpr toff_t kHeaderEnd = 16;

MemorySink& sinkOf(thandle_t handle) {
  return *static_cast<MemorySink*>(handle);
}

tmsize_t readNothing(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t writeToSink(thandle_t handle, void* buffer, tmsize_t size) {
  MemorySink& sink = sinkOf(handle);
  if (sink.bytes != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    sink.bytes->insert(sink.bytes->end(), bytes, bytes + size);
  }
  sink.position += static_cast<toff_t>(size);
  return size;
}

toff_t seekInSink(thandle_t handle, toff_t offset, int whence) {
  MemorySink& sink = sinkOf(handle);
  if (whence == SEEK_SET) {
    sink.position = offset;
  } else if (whence == SEEK_CUR) {
    sink.position += offset;
  } else {
    sink.position = kHeaderEnd + offset;
  }
  return sink.position;
}

int closeSink(thandle_t) { return 0; }
toff_t sinkSize(thandle_t) { return kHeaderEnd; }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// Every strip of image by libtiff, one after the other.
Bytes libtiffStrips(const cv::Mat& rgb, const pellmora::TiffLayout& layout) {
  Bytes out;
  MemorySink sink;
  TIFF* tif = TIFFClientOpen("", "w8", &sink, readNothing, writeToSink,
                             seekInSink, closeSink, sinkSize, noMap, noUnmap);
  if (tif == nullptr || !pellmora::applyTiffLayout(tif, layout)) {
    throw std::runtime_error("libtiff cannot start an encoder");
  }
  sink.bytes = &out;
  for (std::uint32_t strip = 0; strip < layout.strips; ++strip) {
    const std::size_t size = layout.rowsInStrip(strip) * layout.rowBytes;
    const tmsize_t written = TIFFWriteEncodedStrip(
        tif, strip,
        const_cast<std::uint8_t*>(rgb.ptr(strip * layout.rowsPerStrip)),
        static_cast<tmsize_t>(size));
    if (written != static_cast<tmsize_t>(size)) {
      throw std::runtime_error("libtiff cannot compress a strip");
    }
  }
  sink.bytes = nullptr;
  TIFFCleanup(tif);
  return out;
}

Bytes ourStrips(const cv::Mat& bgr, const pellmora::TiffLayout& layout,
                pellmora::LzwStripEncoder& encoder) {
  Bytes out;
  for (std::uint32_t strip = 0; strip < layout.strips; ++strip) {
    const pellmora::BgrRows rows{bgr.ptr(strip * layout.rowsPerStrip),
                                 bgr.step[0], layout.width,
                                 layout.rowsInStrip(strip)};
    encoder.encode(rows, out);
  }
  return out;
}

// The fastest of runs calls of encode, in seconds, and its bytes.
template <typename Encode>
double fastest(int runs, Bytes& bytes, Encode encode) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    bytes = encode();
    best = std::min(
        best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--runs")) {
    std::fprintf(stderr, "usage: bench_tiff_strip IMAGE [--runs 3]\n");
    return 2;
  }
  const int runs = argc == 4 ? std::max(1, std::stoi(argv[3])) : 3;
  const cv::Mat bgr = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (bgr.empty()) {
    std::fprintf(stderr, "%s: cannot read the image\n", argv[1]);
    return 1;
  }
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  const pellmora::TiffLayout layout =
      pellmora::tiffLayout(static_cast<std::uint32_t>(bgr.cols),
                           static_cast<std::uint32_t>(bgr.rows));
  pellmora::LzwStripEncoder encoder;

  Bytes theirs;
  Bytes ours;
  const double libtiffSeconds =
      fastest(runs, theirs, [&] { return libtiffStrips(rgb, layout); });
  const double ourSeconds =
      fastest(runs, ours, [&] { return ourStrips(bgr, layout, encoder); });

  const double megabytes = static_cast<double>(bgr.total() * 3) / 1e6;
  std::printf("%s: %dx%d, %u strips, %.1f MB of pixels, coded to %.1f MB\n",
              argv[1], bgr.cols, bgr.rows, layout.strips, megabytes,
              static_cast<double>(ours.size()) / 1e6);
  std::printf("  libtiff %.3f s, %.0f MB/s\n", libtiffSeconds,
              megabytes / libtiffSeconds);
  std::printf("  ours    %.3f s, %.0f MB/s\n", ourSeconds,
              megabytes / ourSeconds);
  std::printf("  ours/libtiff speed %.2fx, bytes the same: %s\n",
              libtiffSeconds / ourSeconds, ours == theirs ? "yes" : "NO");
  return ours == theirs ? 0 : 1;
}
