/*
 * Estimates the peak memory of a run from image sizes and file lengths, and picks a number of
 * keypoint searches that stays within a limit. searchesThatFit gathers the largest image and the
 * longest file, which may be two different files, and feeds both to estimatePeak, whose parts
 * total() adds up. When even one search passes the limit, the same estimate supplies the figures
 * of the error message.
 */
#include "stitcher/peak_memory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "image/image_file.h"
#include "stitcher/image_prefetch.h"
#include "stitcher/tuning.h"

namespace pellmora {
namespace {

// A keypoint search doubles the shrunk strip and keeps, per octave, six
// Gaussian layers and five differences of them in floats; the octaves
// together hold 4/3 of the first.
constexpr double kSearchBytesPerPixel = 4.0 * 4.0 * (6 + 5) * 4.0 / 3.0;
// The TIFF writer holds about four batches of a megabyte a thread, and
// their compressed strips.
constexpr std::uint64_t kWriterBytesPerThread = std::uint64_t(8) << 20;

}  // namespace

std::uint64_t PeakMemory::total() const {
  return decoded + encoded + static_cast<std::uint64_t>(searches) * search +
         composite + writer;
}

std::string PeakMemory::figures() const {
  return byteCount(static_cast<double>(total())) + ": decoded images " +
         byteCount(static_cast<double>(decoded)) + ", files read ahead " +
         byteCount(static_cast<double>(encoded)) + ", " +
         std::to_string(searches) + " keypoint search" +
         (searches == 1 ? "" : "es") + " of " +
         byteCount(static_cast<double>(search)) + ", composite " +
         byteCount(static_cast<double>(composite)) + ", writer " +
         byteCount(static_cast<double>(writer));
}

PeakMemory estimatePeak(cv::Size largest, std::uint64_t fileBytes, int images,
                        int searches, int writerThreads) {
  // Multiplied as doubles, since the product of two large int sides could overflow.
  const double pixels = static_cast<double>(largest.width) * largest.height;
  const auto decodedBytes = static_cast<std::uint64_t>(3 * pixels);
  PeakMemory peak;
  // The pair's two images, the one decoded ahead and one being prepared;
  // beyond those, what is kept for later pairs.
  const int held = std::min(images, 2 + kDecodedAhead + 1);
  // A run no longer than `held` has no further images to keep, so the allowance for kept images is
  // left out.
  peak.decoded = static_cast<std::uint64_t>(held) * decodedBytes +
                 (images > held ? kKeptDecodedBytes : 0);
  peak.encoded =
      static_cast<std::uint64_t>(std::min(images, kFilesAhead + 2)) * fileBytes;
  // The scale applies to both sides, hence twice. With an overlap of 0.35 and a scale of 0.5, a
  // 6000 x 4000 image gives 2100 x 4000 / 4 = 2.1 million pixels, about 493 MB for a search.
  const double stripPixels = std::floor(largest.width * overlapFraction()) *
                             largest.height * scaleFactor() * scaleFactor();
  peak.search = static_cast<std::uint64_t>(stripPixels * kSearchBytesPerPixel);
  peak.searches = searches;
  // Counts every image at the largest size with no overlap, which keeps the figure on the high
  // side.
  peak.composite = static_cast<std::uint64_t>(images) * decodedBytes;
  peak.writer =
      static_cast<std::uint64_t>(writerThreads) * kWriterBytesPerThread;
  return peak;
}

int searchesThatFit(const std::vector<std::string>& paths, int searches,
                    int writerThreads, std::uint64_t memoryLimit) {
  cv::Size largest;
  std::string largestPath;
  std::uint64_t fileBytes = 0;
  for (const std::string& path : paths) {
    cv::Size size;
    try {
      size = readImageSize(path);
    } catch (const UnreadableImage&) {
      // Skips the file's length as well as its size.
      continue;
    }
    if (size.area() > largest.area()) {
      largest = size;
      largestPath = path;
    }
    // With an error code, file_size does not throw; a length that cannot be read is left out of
    // the maximum.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(pathFromUtf8(path), error);
    if (!error) fileBytes = std::max<std::uint64_t>(fileBytes, bytes);
  }
  // No header gave a size, so there is nothing to estimate and the number asked for stands.
  if (largest.area() == 0) return searches;
  const int images = static_cast<int>(paths.size());
  // Nothing between the two is tried: when 3 are asked for and only 2 would fit, the answer is 1.
  for (const int tried : {searches, 1}) {
    if (estimatePeak(largest, fileBytes, images, tried, writerThreads)
            .total() <= memoryLimit) {
      return tried;
    }
  }
  const PeakMemory peak =
      estimatePeak(largest, fileBytes, images, 1, writerThreads);
  throw MemoryShortage(
      "not enough memory to stitch " + std::to_string(images) + " images: " +
      largestPath + " has " + std::to_string(largest.width) + " x " +
      std::to_string(largest.height) + " pixels, and the stitch would need " +
      "about " + peak.figures() + ", more than the " +
      byteCount(static_cast<double>(memoryLimit)) + " this process may use");
}

}  // namespace pellmora
