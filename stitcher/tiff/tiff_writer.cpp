#include "stitcher/tiff/tiff_writer.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/temporary_file.h"
#include "stitcher/tiff/file_output.h"
#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/libtiff_strip.h"
#include "stitcher/tiff/lzw_strip.h"

namespace pellmora {
namespace {

// A run of consecutive strips, compressed together by one thread.
struct CompressedBatch {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> stripSizes;
};

// Raised when the strips written so far leave no room in a classic TIFF.
struct ClassicTiffFull {};

constexpr std::uint64_t kMaxBatchBytes = std::uint64_t{1} << 20;

// Batches of about a megabyte of samples, yet at least four per thread so
// that smaller images are spread over the threads too.
std::uint32_t stripsPerBatch(const TiffLayout& layout, int threads) {
  const std::uint64_t stripBytes = layout.rowsPerStrip * layout.rowBytes;
  const std::uint64_t imageBytes = layout.height * layout.rowBytes;
  const std::uint64_t target = std::min<std::uint64_t>(
      kMaxBatchBytes, imageBytes / (4 * static_cast<std::uint64_t>(threads)));
  return static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, target / stripBytes));
}

// One thread's coder of strips, of the kind the options chose.
class StripCoder {
 public:
  explicit StripCoder(LzwCoder coder) {
    if (coder == LzwCoder::Own) {
      own_ = std::make_unique<LzwStripEncoder>();
    } else {
      libtiff_ = std::make_unique<LibtiffStripEncoder>();
    }
  }
  std::size_t encode(const BgrRows& rows, std::vector<std::uint8_t>& out) {
    return own_ ? own_->encode(rows, out) : libtiff_->encode(rows, out);
  }

 private:
  std::unique_ptr<LzwStripEncoder> own_;
  std::unique_ptr<LibtiffStripEncoder> libtiff_;
};

void compressBatch(const cv::Mat& image, const TiffLayout& layout,
                   std::uint32_t firstStrip, std::uint32_t endStrip,
                   StripCoder& encoder, CompressedBatch& batch) {
  batch.bytes.clear();
  batch.stripSizes.clear();
  for (std::uint32_t strip = firstStrip; strip < endStrip; ++strip) {
    const BgrRows rows{image.ptr(static_cast<int>(strip * layout.rowsPerStrip)),
                       image.step[0], layout.width, layout.rowsInStrip(strip)};
    batch.stripSizes.push_back(encoder.encode(rows, batch.bytes));
  }
}

// Compresses the strips on up to threads threads and hands them to output in
// strip order. At most a few batches per thread are held at once. A classic
// TIFF throws ClassicTiffFull before a strip that would take the file, with
// its directory, past classicLimit bytes.
void writeStrips(const cv::Mat& image, const TiffLayout& layout, int threads,
                 const TiffWriteOptions& options, TiffFileOutput& output) {
  const std::uint32_t batchStrips = stripsPerBatch(layout, threads);
  const std::uint32_t batches = (layout.strips + batchStrips - 1) / batchStrips;
  const std::size_t inFlight = 4 * static_cast<std::size_t>(threads);
  // Batch i uses slot i % inFlight: batch i has been written before batch
  // i + inFlight may start, since batches leave the pipeline in order.
  std::vector<CompressedBatch> slots(inFlight);
  tbb::enumerable_thread_specific<std::unique_ptr<StripCoder>> encoders(
      [&] { return std::make_unique<StripCoder>(options.coder); });

  std::uint32_t nextBatch = 0;
  const auto source = [&](tbb::flow_control& control) -> std::uint32_t {
    if (nextBatch == batches) control.stop();
    return nextBatch++;
  };
  const auto compress = [&](std::uint32_t batch) {
    const std::uint32_t first = batch * batchStrips;
    const std::uint32_t end = std::min(layout.strips, first + batchStrips);
    compressBatch(image, layout, first, end, *encoders.local(),
                  slots[batch % inFlight]);
    return batch;
  };
  std::uint64_t fileBytes = kClassicTiffHeader;
  const std::uint64_t directory = directoryBound(layout);
  const auto write = [&](std::uint32_t batch) {
    const CompressedBatch& compressed = slots[batch % inFlight];
    std::uint32_t strip = batch * batchStrips;
    const std::uint8_t* bytes = compressed.bytes.data();
    for (const std::size_t size : compressed.stripSizes) {
      fileBytes += size;
      if (!layout.bigTiff && fileBytes + directory > options.classicLimit) {
        throw ClassicTiffFull();
      }
      output.writeStrip(strip++, bytes, size);
      bytes += size;
    }
  };

  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_pipeline(inFlight,
                           tbb::make_filter<void, std::uint32_t>(
                               tbb::filter_mode::serial_in_order, source) &
                               tbb::make_filter<std::uint32_t, std::uint32_t>(
                                   tbb::filter_mode::parallel, compress) &
                               tbb::make_filter<std::uint32_t, void>(
                                   tbb::filter_mode::serial_in_order, write));
  });
}

}  // namespace

TiffWriteError::TiffWriteError(const std::string& path,
                               const std::string& reason)
    : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}

LzwCoder builtLzwCoder() {
#ifdef PELLMORA_LIBTIFF_LZW
  return LzwCoder::Libtiff;
#else
  return LzwCoder::Own;
#endif
}

void TiffWriteOptions::Check() const {
  if (threads < 0) {
    throw std::invalid_argument("TiffWriteOptions: threads below 0");
  }
  if (classicLimit <= kClassicTiffHeader || classicLimit > kClassicTiffLimit) {
    throw std::invalid_argument(
        "TiffWriteOptions: classicLimit outside what classic TIFF holds");
  }
  if (coder != LzwCoder::Own && coder != LzwCoder::Libtiff) {
    throw std::invalid_argument("TiffWriteOptions: coder names no coder");
  }
}

void writeTiff(const std::string& path, const cv::Mat& image,
               const TiffWriteOptions& options) {
  options.Check();
  if (image.empty()) throw TiffWriteError(path, "the image is empty");
  if (image.type() != CV_8UC3) {
    throw TiffWriteError(path, "only 8-bit 3-channel images are written");
  }
  const int available = tbb::info::default_concurrency();
  const int threads =
      options.threads > 0 ? std::min(options.threads, available) : available;
  TiffLayout layout = tiffLayout(static_cast<std::uint32_t>(image.cols),
                                 static_cast<std::uint32_t>(image.rows));
  const auto writeFile = [&] {
    TemporaryFile file(path);
    TiffFileOutput output(file.file(), layout);
    writeStrips(image, layout, threads, options, output);
    output.finish();
    file.commit();
  };
  try {
    // How far LZW shrinks an image shows only while compressing it: classic
    // TIFF is tried first, and only a file that cannot fit is started anew
    // as BigTIFF (its strips compressed a second time).
    try {
      writeFile();
    } catch (const ClassicTiffFull&) {
      layout.bigTiff = true;
      writeFile();
    }
  } catch (const std::exception& failure) {
    throw TiffWriteError(path, failure.what());
  }
}

}  // namespace pellmora
