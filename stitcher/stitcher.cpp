#include "stitcher/stitcher.h"

#include <cerrno>
#include <cstring>

#include "stitcher/buffer_pool.h"
#include "stitcher/composite_canvas.h"
#include "stitcher/image_file.h"
#include "stitcher/image_prefetch.h"
#include "stitcher/number_format.h"
#include "stitcher/output_image.h"
#include "stitcher/progress.h"

namespace pellmora {

Stitcher::Stitcher(OutputSink print) : print_(std::move(print)) {}

void Stitcher::logMessage(const std::string& message) {
  if (logFile.is_open()) {
    logFile << message << '\n';
    logFile.flush();
    if (!logFile) {
      throw std::runtime_error("Cannot write the batch log " + logPath_);
    }
  }
  if (print_) print_(message);
}

OffsetPair Stitcher::calculate_offset(const cv::Mat& img1, const cv::Mat& img2,
                                      bool enableMask) {
  const LeftStrip left = shrinkLeftStrip(img2);
  // Searched on this thread when the measurement asks for it.
  const std::shared_future<StripFeatures> features =
      std::async(std::launch::deferred, [&left] {
        return detectFeatures(left.grey, cv::Mat());
      }).share();
  return measureOffsets(img1, left, features, enableMask);
}

OffsetPair Stitcher::measureOffsets(
    const cv::Mat& img1, const LeftStrip& left,
    const std::shared_future<StripFeatures>& features, bool enableMask) {
  const cv::Mat grey1 = shrinkToGrey(firstStrip(img1, left.stripColumns));
  if (left.shrinkFailure) std::rethrow_exception(left.shrinkFailure);
  cv::Mat mask1, mask2;
  if (enableMask) {
    mask1 = featureMask(grey1.size(), grey1.size());
    mask2 = featureMask(grey1.size(), left.grey.size());
  }
  logMessage("\t- Finding keypoints and descriptors for image 1");
  const StripFeatures features1 = detectFeatures(grey1, mask1);
  logMessage("\t- Finding keypoints and descriptors for image 2");
  // The detector applies a mask only after choosing its best features, so
  // the second strip's masked features are a subset of its unmasked ones.
  const StripFeatures& unmasked = features.get();
  const StripFeatures features2 =
      enableMask ? keepWithinMask(unmasked, mask2) : unmasked;
  logMessage("\t- Finding matches");
  const OffsetPair offsets = offsetFromMatches(
      goodMatches(features1.descriptors, features2.descriptors),
      features1.keypoints, features2.keypoints);
  logMessage("\t- X Offset found: " + shortestDecimal(offsets.x_offset) +
             " px");
  logMessage("\t- Y Offset found: " + shortestDecimal(offsets.y_offset) +
             " px");
  return offsets;
}

Placement Stitcher::placeSecond(cv::Size first, cv::Size second,
                                OffsetPair offsets) {
  const Placement placement = placePair(first, second, offsets, maxOffset);
  maxOffset = placement.maxOffset;
  if (!placement.fits) {
    throw PairFailure("the first image does not fit onto the new composite");
  }
  return placement;
}

cv::Mat Stitcher::stitch_images(const cv::Mat& img1, const cv::Mat& img2,
                                bool enableMask) {
  const OffsetPair offsets = calculate_offset(img1, img2, enableMask);
  const Placement placement = placeSecond(img1.size(), img2.size(), offsets);
  CompositeCanvas canvas;
  canvas.start(img1, placement.canvas.width);
  canvas.add(img2, placement);
  return canvas.view().clone();
}

BatchResult Stitcher::stitchFileList(
    const std::vector<std::string>& images, const std::string& outputPath,
    const std::string& logFilePath, const ProgressCallback& callback,
    bool enableMask, const std::string& scaleImage, bool verticalCore) {
  BatchResult result;
  std::optional<BufferReuse> reuse(std::in_place);
  logPath_ = logFilePath;
  logFile.open(logFilePath, std::ios::out | std::ios::trunc);
  if (!logFile) {
    throw std::runtime_error("Cannot create the batch log " + logFilePath +
                             ": " + std::strerror(errno));
  }
  logMessage("Beginning batch processing for: " + outputPath);
  logMessage(std::string("Masking is: ") + (enableMask ? "True" : "False"));
  if (!scaleImage.empty()) logMessage("Scale File Is: " + scaleImage);
  bool firstImage = true;

  CompositeCanvas composite;
  const int n = static_cast<int>(images.size());
  std::optional<ImagePrefetch> prefetch;
  if (n >= 2) prefetch.emplace(images, verticalCore);
  for (int i = 0; i + 1 < n; ++i) {
    PairResult pair;
    pair.first = images[i];
    pair.second = images[i + 1];
    const cv::Mat firstImageRead = i == 0 ? prefetch->take(0).image : cv::Mat();
    const PreparedImage second = prefetch->take(i + 1);
    try {
      logMessage("Stitching Image " + pair.first + " and " + pair.second);
      if (i == 0 && firstImageRead.empty()) {
        throw PairFailure("cannot read " + pair.first);
      }
      if (i > 0 && composite.empty()) {
        throw PairFailure("no composite to stitch onto");
      }
      if (second.image.empty()) throw PairFailure("cannot read " + pair.second);
      const cv::Mat first = i == 0 ? firstImageRead : composite.view();
      const OffsetPair offsets =
          measureOffsets(first, second.left, second.leftFeatures, enableMask);
      pair.offsets = offsets;
      const Placement placement =
          placeSecond(first.size(), second.image.size(), offsets);
      if (i == 0) {
        // Room for every image at this width, so the canvas rarely moves.
        CompositeCanvas started;
        started.start(first, first.cols + (n - 1) * second.image.cols);
        started.add(second.image, placement);
        composite = std::move(started);
      } else {
        composite.add(second.image, placement);
      }
      // The next image most likely adds what this one added.
      if (i + 2 < n) {
        composite.prepareColumns(second.image.cols - second.left.stripColumns);
      }
      if (firstImage) {
        firstImage = false;
        if (!scaleImage.empty()) {
          const cv::Mat scale = readImage(scaleImage, false);
          if (scale.empty()) throw PairFailure("cannot read " + scaleImage);
          composite.prependScale(scale);
        }
      }
      if (callback) callback(1, pairProgress(i, n));
      pair.stitched = true;
    } catch (const std::exception& error) {
      pair.failure = error.what();
      logMessage("Error stitching " + pair.first + " and " + pair.second);
    }
    result.pairs.push_back(std::move(pair));
  }
  prefetch.reset();
  // The buffers kept for the pairs are of no use to the output write.
  reuse.reset();

  std::string writeFailure;
  if (!composite.empty()) {
    try {
      writeOutputImage(outputPath, composite.view());
      result.outputWritten = true;
    } catch (const std::exception& error) {
      writeFailure = error.what();
      logMessage(writeFailure);
    }
  }
  if (callback) callback(1, 100);
  logFile.close();
  if (!writeFailure.empty()) throw OutputWriteError(writeFailure, result);
  return result;
}

}  // namespace pellmora
