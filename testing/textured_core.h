// One long, richly textured picture of a core, to be cut into overlapping
// tiles: blurred noise under `shapes` filled circles and rectangles of 2 to
// 15 pixels in random colours. The same size, seed and count give the same
// picture.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace pellmora {

inline cv::Mat texturedCore(cv::Size size, int seed, int shapes) {
  cv::RNG rng(seed);
  cv::Mat image(size, CV_8UC3);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(image, image, {0, 0}, 1.5);
  for (int i = 0; i < shapes; ++i) {
    const cv::Point centre(rng.uniform(0, image.cols),
                           rng.uniform(0, image.rows));
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256),
                            rng.uniform(0, 256));
    if (i % 2 == 0) {
      cv::circle(image, centre, rng.uniform(2, 12), colour, cv::FILLED);
    } else {
      const cv::Point corner(rng.uniform(3, 15), rng.uniform(3, 15));
      cv::rectangle(image, centre, centre + corner, colour, cv::FILLED);
    }
  }
  return image;
}

}  // namespace pellmora
