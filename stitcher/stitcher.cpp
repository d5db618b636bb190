#include "stitcher/stitcher.h"

#include <cerrno>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "stitcher/number_format.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/output_image.h"
#include "stitcher/pair_composite.h"
#include "stitcher/placement.h"
#include "stitcher/progress.h"

namespace pellmora {
namespace {

// The image at `path` as the library reads it in colour, or an empty image
// when it cannot be read.
cv::Mat readImage(const std::string& path, bool rotate) {
  cv::Mat image;
  try {
    image = cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
  if (rotate && !image.empty()) {
    cv::rotate(image, image, cv::ROTATE_90_COUNTERCLOCKWISE);
  }
  return image;
}

// The scale image at the top left of a black canvas, the composite right
// after it at the top.
cv::Mat withScaleImage(const cv::Mat& scale, const cv::Mat& composite) {
  cv::Mat canvas = cv::Mat::zeros(std::max(scale.rows, composite.rows),
                                  scale.cols + composite.cols, CV_8UC3);
  scale.copyTo(canvas(cv::Rect(0, 0, scale.cols, scale.rows)));
  composite.copyTo(
      canvas(cv::Rect(scale.cols, 0, composite.cols, composite.rows)));
  return canvas;
}

}  // namespace

Stitcher::Stitcher(OutputSink print) : print_(std::move(print)) {}

void Stitcher::logMessage(const std::string& message) {
  if (logFile.is_open()) {
    logFile << message << '\n';
    logFile.flush();
    if (!logFile) throw std::runtime_error("Cannot write the batch log");
  }
  if (print_) print_(message);
}

OffsetPair Stitcher::calculate_offset(const cv::Mat& img1, const cv::Mat& img2,
                                      bool enableMask) {
  const int k = stripWidth(img2.cols);
  const cv::Mat grey1 = shrinkToGrey(firstStrip(img1, k));
  const cv::Mat grey2 = shrinkToGrey(secondStrip(img2, k));
  cv::Mat mask1, mask2;
  if (enableMask) {
    mask1 = featureMask(grey1.size(), grey1.size());
    mask2 = featureMask(grey1.size(), grey2.size());
  }
  logMessage("\t- Finding keypoints and descriptors for image 1");
  const StripFeatures features1 = detectFeatures(grey1, mask1);
  logMessage("\t- Finding keypoints and descriptors for image 2");
  const StripFeatures features2 = detectFeatures(grey2, mask2);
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

cv::Mat Stitcher::stitch_images(const cv::Mat& img1, const cv::Mat& img2,
                                bool enableMask) {
  return placeAndCompose(img1, img2, calculate_offset(img1, img2, enableMask));
}

cv::Mat Stitcher::placeAndCompose(const cv::Mat& img1, const cv::Mat& img2,
                                  OffsetPair offsets) {
  const Placement placement =
      placePair(img1.size(), img2.size(), offsets, maxOffset);
  maxOffset = placement.maxOffset;
  return composePair(img1, img2, placement);
}

BatchResult Stitcher::stitchFileList(
    const std::vector<std::string>& images, const std::string& outputPath,
    const std::string& logFilePath, const ProgressCallback& callback,
    bool enableMask, const std::string& scaleImage, bool verticalCore) {
  BatchResult result;
  cv::Mat composite;
  logFile.open(logFilePath, std::ios::out | std::ios::trunc);
  if (!logFile) {
    throw std::runtime_error("Cannot create the batch log " + logFilePath +
                             ": " + std::strerror(errno));
  }
  logMessage("Beginning batch processing for: " + outputPath);
  logMessage(std::string("Masking is: ") + (enableMask ? "True" : "False"));
  if (!scaleImage.empty()) logMessage("Scale File Is: " + scaleImage);
  bool firstImage = true;

  const int n = static_cast<int>(images.size());
  for (int i = 0; i + 1 < n; ++i) {
    PairResult pair;
    pair.first = images[i];
    pair.second = images[i + 1];
    const cv::Mat first =
        i == 0 ? readImage(images[0], verticalCore) : composite;
    const cv::Mat second = readImage(images[i + 1], verticalCore);
    try {
      logMessage("Stitching Image " + pair.first + " and " + pair.second);
      if (first.empty()) {
        throw PairFailure(i == 0 ? "cannot read " + pair.first
                                 : "no composite to stitch onto");
      }
      if (second.empty()) throw PairFailure("cannot read " + pair.second);
      const OffsetPair offsets = calculate_offset(first, second, enableMask);
      pair.offsets = offsets;
      composite = placeAndCompose(first, second, offsets);
      if (firstImage) {
        firstImage = false;
        if (!scaleImage.empty()) {
          const cv::Mat scale = readImage(scaleImage, false);
          if (scale.empty()) throw PairFailure("cannot read " + scaleImage);
          composite = withScaleImage(scale, composite);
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

  std::string writeFailure;
  if (!composite.empty()) {
    try {
      writeOutputImage(outputPath, composite);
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
