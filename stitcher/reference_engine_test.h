// The straightforward engine, kept as the oracle of the fast one for the
// tests and as the measure of its gain for the stitch benchmark: a new
// black canvas per pair, the composite so far copied into
// it, every image read on the loop's thread, the masked keypoint search run
// on both strips.
#pragma once

#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "stitcher/number_format.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/placement.h"

namespace pellmora::testing {

// A new black canvas holding the first image's columns before the seam and
// the second image's columns from partialImage on, at their rows.
inline cv::Mat composeOnNewCanvas(const cv::Mat& first, const cv::Mat& second,
                                  const Placement& p) {
  if (!p.fits) throw PairFailure("does not fit");
  cv::Mat canvas = cv::Mat::zeros(p.canvas, CV_8UC3);
  first.colRange(0, p.x_seam)
      .copyTo(canvas(cv::Rect(0, p.firstRow, p.x_seam, first.rows)));
  second.colRange(p.partialImage, second.cols)
      .copyTo(canvas(cv::Rect(p.x_seam, p.secondRow,
                              second.cols - p.partialImage, second.rows)));
  return canvas;
}

inline cv::Mat withScaleOnNewCanvas(const cv::Mat& scale,
                                    const cv::Mat& composite) {
  cv::Mat canvas = cv::Mat::zeros(std::max(scale.rows, composite.rows),
                                  scale.cols + composite.cols, CV_8UC3);
  scale.copyTo(canvas(cv::Rect(0, 0, scale.cols, scale.rows)));
  composite.copyTo(
      canvas(cv::Rect(scale.cols, 0, composite.cols, composite.rows)));
  return canvas;
}

struct ReferenceRun {
  std::vector<std::string> log;
  cv::Mat composite;  // empty when no pair succeeded
};

class ReferenceEngine {
 public:
  explicit ReferenceEngine(Matcher matcher) : matcher_(matcher) {}

  ReferenceRun run(const std::vector<std::string>& images,
                   const std::string& outputPath, bool enableMask,
                   const std::string& scaleImage, bool verticalCore) {
    log_.clear();
    log("Beginning batch processing for: " + outputPath);
    log(std::string("Masking is: ") + (enableMask ? "True" : "False"));
    if (!scaleImage.empty()) log("Scale File Is: " + scaleImage);
    bool firstImage = true;
    cv::Mat composite;
    for (size_t i = 0; i + 1 < images.size(); ++i) {
      const cv::Mat first =
          i == 0 ? readImage(images[0], verticalCore) : composite;
      const cv::Mat second = readImage(images[i + 1], verticalCore);
      try {
        log("Stitching Image " + images[i] + " and " + images[i + 1]);
        if (first.empty() || second.empty()) throw PairFailure("absent");
        const OffsetPair offsets = offsetsOf(first, second, enableMask);
        const Placement p =
            placePair(first.size(), second.size(), offsets, maxOffset_);
        maxOffset_ = p.maxOffset;
        composite = composeOnNewCanvas(first, second, p);
        if (firstImage) {
          firstImage = false;
          if (!scaleImage.empty()) {
            const cv::Mat scale = readImage(scaleImage, false);
            if (scale.empty()) throw PairFailure("no scale");
            composite = withScaleOnNewCanvas(scale, composite);
          }
        }
      } catch (const std::exception&) {
        log("Error stitching " + images[i] + " and " + images[i + 1]);
      }
    }
    return {log_, composite};
  }

 private:
  void log(const std::string& line) { log_.push_back(line); }

  OffsetPair offsetsOf(const cv::Mat& img1, const cv::Mat& img2, bool mask) {
    const int k = stripWidth(img2.cols);
    const cv::Mat grey1 = shrinkToGrey(firstStrip(img1, k));
    const cv::Mat grey2 = shrinkToGrey(secondStrip(img2, k));
    cv::Mat mask1, mask2;
    if (mask) {
      mask1 = featureMask(grey1.size(), grey1.size());
      mask2 = featureMask(grey1.size(), grey2.size());
    }
    log("\t- Finding keypoints and descriptors for image 1");
    const StripFeatures f1 = detectFeatures(grey1, mask1);
    log("\t- Finding keypoints and descriptors for image 2");
    const StripFeatures f2 = detectFeatures(grey2, mask2);
    log("\t- Finding matches");
    const OffsetPair offsets =
        offsetFromMatches(goodMatches(f1.descriptors, f2.descriptors, matcher_),
                          f1.keypoints, f2.keypoints);
    log("\t- X Offset found: " + shortestDecimal(offsets.x_offset) + " px");
    log("\t- Y Offset found: " + shortestDecimal(offsets.y_offset) + " px");
    return offsets;
  }

  Matcher matcher_;
  double maxOffset_ = 0;
  std::vector<std::string> log_;
};

}  // namespace pellmora::testing
