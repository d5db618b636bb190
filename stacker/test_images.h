// Small generated pictures for the stacker's tests: a textured scene and
// exposures of it that are sharp in one band only.
#pragma once

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace pellmora {

// A scene with detail at every scale: noise, blobs and lines.
inline cv::Mat texturedScene(cv::Size size, int seed) {
  cv::RNG rng(seed);
  cv::Mat scene(size, CV_8UC3);
  rng.fill(scene, cv::RNG::UNIFORM, 40, 216);
  cv::GaussianBlur(scene, scene, {0, 0}, 1.0);
  for (int i = 0; i < size.area() / 150; ++i) {
    const cv::Point centre(rng.uniform(0, size.width),
                           rng.uniform(0, size.height));
    cv::circle(scene, centre, rng.uniform(1, 6),
               cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256),
                          rng.uniform(0, 256)),
               cv::FILLED);
  }
  return scene;
}

inline cv::Mat blurredBy(const cv::Mat& image, double sigma) {
  cv::Mat result;
  cv::GaussianBlur(image, result, {0, 0}, sigma);
  return result;
}

// `count` exposures of `scene`, exposure k sharp in the k-th of `count`
// bands (rows, or columns when `vertical`) and blurred elsewhere.
inline std::vector<cv::Mat> bandExposures(const cv::Mat& scene, int count,
                                          bool vertical = false) {
  std::vector<cv::Mat> exposures;
  const int length = vertical ? scene.cols : scene.rows;
  for (int k = 0; k < count; ++k) {
    cv::Mat exposure = blurredBy(scene, 2.5);
    const cv::Range band(k * length / count, (k + 1) * length / count);
    if (vertical) {
      scene.colRange(band).copyTo(exposure.colRange(band));
    } else {
      scene.rowRange(band).copyTo(exposure.rowRange(band));
    }
    exposures.push_back(exposure);
  }
  return exposures;
}

inline double psnr(const cv::Mat& a, const cv::Mat& b) {
  return cv::PSNR(a, b);
}

}  // namespace pellmora
