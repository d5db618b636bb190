#include "stitcher/image_prefetch.h"

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace pellmora {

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

ImagePrefetch::ImagePrefetch(std::vector<std::string> paths, bool rotate,
                             int ahead)
    : paths_(std::move(paths)), rotate_(rotate), ahead_(ahead) {
  launchUpTo(std::min<int>(ahead_, paths_.size() - 1));
}

void ImagePrefetch::launchUpTo(int index) {
  for (; launched_ <= index; ++launched_) {
    const int i = launched_;
    pending_[i] = std::async(std::launch::async, [this, i] {
      PreparedImage prepared;
      prepared.image = readImage(paths_[i], rotate_);
      if (i > 0 && !prepared.image.empty()) {
        prepared.left = prepareLeftStrip(prepared.image);
      }
      return prepared;
    });
  }
}

PreparedImage ImagePrefetch::take(int index) {
  launchUpTo(std::min<int>(index + ahead_, paths_.size() - 1));
  auto found = pending_.find(index);
  PreparedImage prepared = found->second.get();
  pending_.erase(found);
  return prepared;
}

}  // namespace pellmora
