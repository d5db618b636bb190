#include "stitcher/image_prefetch.h"

#include <gtest/gtest.h>

#include "stitcher/image_file.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

using testing::TempDir;

std::vector<std::string> writeRun(const TempDir& dir, int count) {
  std::vector<cv::Mat> images;
  for (int i = 0; i < count; ++i) {
    images.push_back(testing::renderTexture(cv::Size(200, 120), 20 + i));
  }
  std::vector<std::string> paths = testing::writeImages(dir, images);
  paths[2] = dir.file("missing.png");
  return paths;
}

TEST(ImagePrefetch, GivesEachImageWithTheFeaturesOfItsLeftStrip) {
  const TempDir dir;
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
  const TempDir dir;
  const std::vector<std::string> paths = writeRun(dir, 40);
  ImagePrefetch prefetch(paths, false);
  EXPECT_FALSE(prefetch.take(0).image.empty());
  EXPECT_TRUE(prefetch.take(2).image.empty());
}

}  // namespace
}  // namespace pellmora
