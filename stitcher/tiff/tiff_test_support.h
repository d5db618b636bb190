// What the TIFF writer's tests share: images of known content, and the
// check that a write fails naming its path and reason and leaves nothing.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <set>
#include <string>

#include "stitcher/tiff/tiff_writer.h"
#include "testing/temporary_folder.h"

namespace pellmora::testing {

// The names of the entries in `folder`.
inline std::set<std::string> entryNames(const TemporaryFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

enum class Content { Noise, Flat, Gradient };

inline cv::Mat makeImage(int rows, int cols, Content content) {
  cv::Mat image(rows, cols, CV_8UC3);
  switch (content) {
    case Content::Noise: {
      cv::RNG rng(rows * 7919 + cols);
      rng.fill(image, cv::RNG::UNIFORM, 0, 256);
      break;
    }
    case Content::Flat:
      image.setTo(cv::Scalar(30, 160, 225));
      break;
    case Content::Gradient:
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
          image.at<cv::Vec3b>(y, x) = cv::Vec3b(
              (x + y) & 255, (2 * x + y / 3) & 255, ((x / 5) * (y / 7)) & 255);
        }
      }
      break;
  }
  return image;
}

// Writing `image` to `path` in `folder` fails with a TiffWriteError that
// names the path and gives `reason`, and leaves the folder as it was.
inline void expectWriteFailure(const TemporaryFolder& folder,
                               const std::string& path, const cv::Mat& image,
                               const std::string& reason) {
  const std::set<std::string> before = entryNames(folder);
  try {
    writeTiff(path, image);
    ADD_FAILURE() << "no exception";
  } catch (const TiffWriteError& error) {
    EXPECT_EQ(error.path(), path);
    EXPECT_THAT(error.what(), ::testing::HasSubstr(path));
    EXPECT_THAT(error.reason(), ::testing::HasSubstr(reason));
  }
  EXPECT_EQ(entryNames(folder), before);
}

}  // namespace pellmora::testing
