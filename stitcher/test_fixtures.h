// Small fixtures for the engine's tests: a rendered core texture and
// frames cut from it, and readers of the files a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "stitcher/offset_estimation.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {

// Names the matcher where a failing table case prints its parameter.
inline void PrintTo(Matcher matcher, std::ostream* os) {
  *os << (matcher == Matcher::Flann ? "Flann" : "BruteForce");
}

}  // namespace pellmora

namespace pellmora::testing {

inline void writeBytes(const std::string& path,
                       const std::vector<uchar>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The offset of the first marker `code` (0xFF code) in a JPEG.
inline std::size_t markerAt(const std::vector<uchar>& jpeg, uchar code) {
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
  }
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

// A suffix naming the matcher in a test case's name.
inline std::string matcherName(Matcher matcher) {
  return matcher == Matcher::Flann ? "_flann" : "_brute_force";
}

// A textured core surface: many random discs and boxes of random colours on
// a noisy background, so that SIFT finds distinctive keypoints everywhere.
inline cv::Mat renderTexture(cv::Size size, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat texture(size, CV_8UC3);
  rng.fill(texture, cv::RNG::UNIFORM, 60, 120);
  cv::GaussianBlur(texture, texture, cv::Size(0, 0), 2.0);
  const int shapes = size.area() / 300;
  for (int i = 0; i < shapes; ++i) {
    const cv::Point centre(rng.uniform(0, size.width),
                           rng.uniform(0, size.height));
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256),
                            rng.uniform(0, 256));
    if (i % 2 == 0) {
      cv::circle(texture, centre, rng.uniform(2, 9), colour, cv::FILLED,
                 cv::LINE_AA);
    } else {
      cv::rectangle(
          texture,
          cv::Rect(centre, cv::Size(rng.uniform(3, 12), rng.uniform(3, 12))),
          colour, cv::FILLED);
    }
  }
  cv::GaussianBlur(texture, texture, cv::Size(0, 0), 0.8);
  return texture;
}

// Where one frame is cut from the texture: its top-left corner.
struct FramePosition {
  int column;
  int row;
};

// Frames of `frameSize` cut from `texture` at `positions`.
inline std::vector<cv::Mat> cutFrames(const cv::Mat& texture,
                                      cv::Size frameSize,
                                      const std::vector<FramePosition>& at) {
  std::vector<cv::Mat> frames;
  for (const FramePosition& p : at) {
    frames.push_back(
        texture(cv::Rect(cv::Point(p.column, p.row), frameSize)).clone());
  }
  return frames;
}

// A frame of `frameSize` whose top-left corner lies at the fractional
// `corner` of `texture`, resampled (Lanczos) as a camera between two pixel
// positions would see it.
inline cv::Mat cutFrameAt(const cv::Mat& texture, cv::Point2d corner,
                          cv::Size frameSize) {
  const cv::Matx23d shift(1, 0, -corner.x, 0, 1, -corner.y);
  cv::Mat frame;
  cv::warpAffine(texture, frame, shift, frameSize, cv::INTER_LANCZOS4,
                 cv::BORDER_REFLECT);
  return frame;
}

// Writes `images` as name0.png, name1.png, ... into `dir`; returns the paths.
inline std::vector<std::string> writeImages(const TemporaryFolder& dir,
                                            const std::vector<cv::Mat>& images,
                                            const std::string& name = "img") {
  std::vector<std::string> paths;
  for (size_t i = 0; i < images.size(); ++i) {
    paths.push_back(dir / (name + std::to_string(i) + ".png"));
    EXPECT_TRUE(cv::imwrite(paths.back(), images[i]));
  }
  return paths;
}

// The image in the file at `path`, decoded from its bytes: cv::imread takes
// a narrow path, which on Windows reaches no long or non-ASCII name.
inline cv::Mat readImageFile(const std::string& path) {
  const std::string bytes = contentOf(path);
  return cv::imdecode(
      cv::Mat(1, static_cast<int>(bytes.size()), CV_8U,
              const_cast<char*>(bytes.data())),
      cv::IMREAD_COLOR);
}

inline std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return a.size() == b.size() && a.type() == b.type() &&
         cv::countNonZero(cv::Mat(a != b).reshape(1)) == 0;
}

inline bool allBlack(const cv::Mat& block) {
  return block.empty() || cv::countNonZero(block.reshape(1)) == 0;
}

// A small JPEG whose header claims `width` x `height` pixels: decoding it
// would fill that many pixels, nearly all from missing data.
inline std::vector<uchar> jpegClaiming(int width, int height) {
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", renderTexture(cv::Size(96, 64), 3), jpeg);
  const std::size_t frame = markerAt(jpeg, 0xC0);
  jpeg[frame + 5] = static_cast<uchar>(height >> 8);
  jpeg[frame + 6] = static_cast<uchar>(height & 0xFF);
  jpeg[frame + 7] = static_cast<uchar>(width >> 8);
  jpeg[frame + 8] = static_cast<uchar>(width & 0xFF);
  return jpeg;
}

}  // namespace pellmora::testing
