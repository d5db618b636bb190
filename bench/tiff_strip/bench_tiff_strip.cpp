// Throughput of one thread compressing the strips of an image for the TIFF
// writer: our LZW strip encoder, reading the BGR rows, against libtiff's
// coder (LibtiffStripEncoder, the writer's fallback), given the same strips
// already in RGB order (as cv::imwrite gives them to libtiff).
// Each side encodes the whole image `--runs` times; the fastest run counts,
// in MB of pixels per second. Pin it to one CPU with taskset.
//
//   bench_tiff_strip IMAGE [--runs 3]
//
// IMAGE is anything cv::imread reads, e.g. a stitched core or a photograph.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/libtiff_strip.h"
#include "stitcher/tiff/lzw_strip.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Every strip of image by libtiff, one after the other.
Bytes libtiffStrips(const cv::Mat& rgb, const pellmora::TiffLayout& layout,
                    pellmora::LibtiffStripEncoder& encoder) {
  Bytes out;
  for (std::uint32_t strip = 0; strip < layout.strips; ++strip) {
    encoder.encodeRgb(rgb.ptr(strip * layout.rowsPerStrip), layout.width,
                      layout.rowsInStrip(strip), out);
  }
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
  pellmora::LibtiffStripEncoder libtiff;

  Bytes theirs;
  Bytes ours;
  const double libtiffSeconds = fastest(
      runs, theirs, [&] { return libtiffStrips(rgb, layout, libtiff); });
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
