/*
 * Checks that the work an ImagePrefetch does ahead gives what direct calls give: images are
 * compared with readImage or cv::imread, left strips and their features with shrinkLeftStrip and
 * detectFeatures. Generated images are written to a temporary folder and taken by index in rising
 * order. Except among the truncated JPEGs, a run contains a missing file, which has to come back
 * as an empty image rather than end the run.
 */
#include "stitcher/image_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "image/image_file.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

// Marker of a baseline JPEG's frame header. A progressive JPEG uses another one, so the file
// searched for it must be encoded with progressive off.
constexpr uchar kStartOfFrame[] = {0xFF, 0xC0};

// Needs a count of at least 3, because entry 2 is redirected to a file that is not there. The
// seeds 20 + i give the images different textures, so a mix-up of indices would show.
std::vector<std::string> writeRun(const TemporaryFolder& dir, int count) {
  std::vector<cv::Mat> images;
  for (int i = 0; i < count; ++i) {
    images.push_back(testing::renderTexture(cv::Size(200, 120), 20 + i));
  }
  std::vector<std::string> paths = testing::writeImages(dir, images);
  paths[2] = dir / "missing.png";
  return paths;
}

TEST(ImagePrefetch, GivesEachImageWithTheFeaturesOfItsLeftStrip) {
  const TemporaryFolder dir;
  const std::vector<std::string> paths = writeRun(dir, 24);
  for (const bool rotate : {false, true}) {
    ImagePrefetch prefetch(paths, rotate);
    // Taking every image before asking for any features lets the pairs run
    // ahead of the searches.
    std::vector<PreparedImage> taken;
    for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
      taken.push_back(prefetch.take(i));
    }
    for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
      const PreparedImage& prepared = taken[i];
      const cv::Mat expected = readImage(paths[i], rotate);
      if (expected.empty()) {
        EXPECT_TRUE(prepared.image.empty()) << i;
        continue;
      }
      ASSERT_TRUE(testing::sameImage(prepared.image, expected)) << i;
      // The first image is not the second of any pair, so its left strip is not compared.
      if (i == 0) continue;
      const LeftStrip left = shrinkLeftStrip(expected);
      EXPECT_EQ(prepared.left.stripColumns, left.stripColumns);
      EXPECT_TRUE(testing::sameImage(prepared.left.grey, left.grey));
      const StripFeatures direct = detectFeatures(left.grey, cv::Mat());
      const StripFeatures& ahead = prepared.leftFeatures.get();
      ASSERT_EQ(ahead.keypoints.size(), direct.keypoints.size()) << i;
      EXPECT_TRUE(testing::sameImage(ahead.descriptors, direct.descriptors));
    }
  }
}

TEST(ImagePrefetch, EndsWithoutWaitingForImagesNobodyTook) {
  const TemporaryFolder dir;
  const std::vector<std::string> paths = writeRun(dir, 40);
  // Destroyed before the folder, being declared after it. The destructor runs with most of the 40
  // images untaken, and the test would hang if it waited for them to be taken.
  ImagePrefetch prefetch(paths, false);
  EXPECT_FALSE(prefetch.take(0).image.empty());
  EXPECT_TRUE(prefetch.take(2).image.empty());
}

std::vector<uchar> jpegOf(const cv::Mat& image, bool progressive) {
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", image, jpeg,
               {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0});
  return jpeg;
}

// Keeps the leading part of the bytes: a fraction of 0.6 turns 1000 bytes into the first 600. The
// vector is a copy, so the caller's stays whole.
void writeBytes(const std::string& path, std::vector<uchar> bytes,
                double fraction = 1.0) {
  bytes.resize(static_cast<std::size_t>(bytes.size() * fraction));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(ImagePrefetch, DecodesTruncatedJpegsAsTheLibraryReadsTheFiles) {
  const TemporaryFolder dir;
  const cv::Mat image = testing::renderTexture(cv::Size(200, 120), 7);
  writeBytes(dir / "whole.jpg", jpegOf(image, false));
  writeBytes(dir / "cut.jpg", jpegOf(image, false), 0.6);
  writeBytes(dir / "cut progressive.jpg", jpegOf(image, true), 0.5);
  const std::vector<std::string> paths = {dir / "whole.jpg", dir / "cut.jpg",
                                          dir / "cut progressive.jpg"};
  ImagePrefetch prefetch(paths, false);
  for (int i = 0; i < 3; ++i) {
    const cv::Mat expected = cv::imread(paths[i], cv::IMREAD_COLOR);
    // Without this check, two empty images could pass for a successful decode of a cut file.
    ASSERT_FALSE(expected.empty()) << paths[i];
    EXPECT_TRUE(testing::sameImage(prefetch.take(i).image, expected))
        << paths[i];
  }
}

TEST(ImagePrefetch, RefusesOversizedImagesSayingWhy) {
  const TemporaryFolder dir;
  std::vector<std::string> paths = writeRun(dir, 3);
  // A small JPEG whose header claims 30000 x 30000 pixels.
  std::vector<uchar> bomb =
      jpegOf(cv::Mat(16, 16, CV_8UC3, cv::Scalar(9)), false);
  const auto frame =
      std::search(bomb.begin(), bomb.end(), kStartOfFrame, kStartOfFrame + 2) -
      bomb.begin();
  // Counted from the marker, two marker bytes, two length bytes and one precision byte come first,
  // so the height is at 5 and the width at 7. Both are big-endian: 30000 is stored as 117, 48,
  // since 117 * 256 + 48 = 30000.
  for (const int at : {5, 7}) {
    bomb[frame + at] = 30000 >> 8;
    bomb[frame + at + 1] = 30000 & 0xFF;
  }
  paths.push_back(dir / "bomb.jpg");
  writeBytes(paths.back(), bomb);
  paths.push_back(paths[1]);
  // At three bytes a pixel, 30000 x 30000 needs 2,700,000,000 bytes, above this limit, while a 200
  // x 120 image needs 72,000.
  ImagePrefetch prefetch(paths, false, 2'000'000'000);
  EXPECT_FALSE(prefetch.take(0).image.empty());
  EXPECT_FALSE(prefetch.take(1).image.empty());
  EXPECT_TRUE(prefetch.take(2).image.empty());
  const PreparedImage tooLarge = prefetch.take(3);
  EXPECT_TRUE(tooLarge.image.empty());
  EXPECT_EQ(tooLarge.problem,
            "cannot read " + paths[3] +
                ": 30000 x 30000 pixels need 2.7 GB decoded, more than the "
                "2.0 GB this process may use");
  EXPECT_FALSE(prefetch.take(4).image.empty());
}

}  // namespace
}  // namespace pellmora
