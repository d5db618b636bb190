// Reading a run's images, and preparing their left strips, ahead of the
// pair that needs them, on other threads.
#pragma once

#include <future>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "stitcher/offset_estimation.h"

namespace pellmora {

// The image at `path` as the library reads it in colour, rotated by 90
// degrees counter-clockwise when `rotate`, or an empty image when it cannot
// be read.
cv::Mat readImage(const std::string& path, bool rotate);

// One image of the run: empty when unreadable. For every image but the
// first, its left strip and, possibly still on its way, that strip's
// unmasked features (the future holds a failure of the search).
struct PreparedImage {
  cv::Mat image;
  LeftStrip left;
  std::shared_future<StripFeatures> leftFeatures;
};

class ImagePrefetch {
 public:
  // Starts reading `paths`, keeping up to `ahead` images ready beyond the
  // one taken last. Each file is read once.
  ImagePrefetch(std::vector<std::string> paths, bool rotate, int ahead);
  ImagePrefetch(const ImagePrefetch&) = delete;
  ImagePrefetch& operator=(const ImagePrefetch&) = delete;

  // The image at `index`, waiting until it is decoded and its strip shrunk
  // (its features may follow later); indexes are taken once each, in
  // increasing order. A failure to read gives an empty image.
  PreparedImage take(int index);

 private:
  void launchUpTo(int index);

  std::vector<std::string> paths_;
  bool rotate_;
  int ahead_;
  int launched_ = 0;
  std::map<int, std::future<PreparedImage>> pending_;
  // Declared last so that the work is waited for before anything it uses
  // goes away.
  std::vector<std::future<void>> work_;
};

}  // namespace pellmora
