// The state of one stitchFileList run, shared by the engine's steps in both
// placement modes. Private to the engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stitcher/composite_canvas.h"
#include "stitcher/offset_pair.h"
#include "stitcher/stitcher.h"

namespace pellmora {

struct Stitcher::Run {
  Run(const std::vector<std::string>& images, const ProgressCallback& callback,
      bool enableMask, const std::string& scaleImage)
      : images(images),
        callback(callback),
        enableMask(enableMask),
        scaleImage(scaleImage) {}

  const std::vector<std::string>& images;
  const ProgressCallback& callback;
  bool enableMask;
  const std::string& scaleImage;
  CompositeCanvas composite;
  // Until the first pair is stitched: the scale image's step is still due.
  bool firstImage = true;
  std::vector<ImagePlacement> placements;  // of the composite's images
  // What the decoder warned of in the image before the next pair's second.
  std::string previousDamage;

  // Accurate mode. The image that precedes the next one (empty when it
  // could not be read), its position along the core (assumed when it was
  // not measured) and its size (assumed to be the next one's when unread).
  cv::Mat previous;
  std::string previousProblem;  // why `previous` could not be read
  cv::Point2d previousPosition;
  cv::Size previousSize;
  // Where the composite's top-left pixel lies in the core's frame.
  cv::Point origin;
  // From each measured image's position to the next one's, so far.
  std::vector<cv::Point2d> measuredSteps;
  std::vector<std::optional<ImagePosition>> positions;

  int imageCount() const { return static_cast<int>(images.size()); }
};

}  // namespace pellmora
