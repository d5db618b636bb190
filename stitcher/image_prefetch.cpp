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
    auto ready = std::make_shared<std::promise<PreparedImage>>();
    pending_[i] = ready->get_future();
    work_.push_back(std::async(std::launch::async, [this, i, ready] {
      PreparedImage prepared;
      prepared.image = readImage(paths_[i], rotate_);
      if (i == 0 || prepared.image.empty()) {
        ready->set_value(prepared);
        return;
      }
      prepared.left = shrinkLeftStrip(prepared.image);
      std::promise<StripFeatures> features;
      prepared.leftFeatures = features.get_future().share();
      const LeftStrip left = prepared.left;
      // The pair may start its own search as soon as the image is here.
      ready->set_value(std::move(prepared));
      if (left.shrinkFailure) return;
      try {
        features.set_value(detectFeatures(left.grey, cv::Mat()));
      } catch (...) {
        features.set_exception(std::current_exception());
      }
    }));
  }
}

PreparedImage ImagePrefetch::take(int index) {
  launchUpTo(std::min<int>(index + ahead_, paths_.size() - 1));
  auto found = pending_.find(index);
  std::future<PreparedImage> ready = std::move(found->second);
  pending_.erase(found);
  try {
    return ready.get();
  } catch (const std::exception&) {
    return PreparedImage();
  }
}

}  // namespace pellmora
