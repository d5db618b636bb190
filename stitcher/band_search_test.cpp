#include "stitcher/band_search.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

// A grey strip whose band (rows 200 to 599 of 800) holds a few faint blobs
// on flat grey, while the rows above and below hold strong texture: more
// than max_features keypoints stronger than any in the band.
cv::Point2f blobCentre(int i) { return cv::Point2f(60 + 80 * i, 260 + 50 * i); }
cv::Mat faintBandStrip() {
  cv::Mat texture = testing::renderTexture(cv::Size(600, 800), 5);
  cv::Mat grey;
  cv::cvtColor(texture, grey, cv::COLOR_BGR2GRAY);
  grey.rowRange(200, 600).setTo(128);
  for (int i = 0; i < 6; ++i) {
    cv::circle(grey, blobCentre(i), 4, 150, cv::FILLED, cv::LINE_AA);
  }
  return grey;
}

bool foundNear(const StripFeatures& features, cv::Point2f where) {
  for (const cv::KeyPoint& keypoint : features.keypoints) {
    if (cv::norm(keypoint.pt - where) < 3.0) return true;
  }
  return false;
}

TEST(BandSearch, FindsTheBandsOwnKeypointsWhereTheMaskLosesThem) {
  const cv::Mat grey = faintBandStrip();
  const RowBand band = maskBand(grey.rows);
  ASSERT_EQ(band.first, 200);
  const StripFeatures masked =
      detectFeatures(grey, featureMask(grey.size(), grey.size()));
  const StripFeatures inBand = detectInBand(grey, band);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(foundNear(masked, blobCentre(i)));
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(foundNear(inBand, blobCentre(i))) << "blob " << i;
  }
  for (const cv::KeyPoint& keypoint : inBand.keypoints) {
    EXPECT_GE(keypoint.pt.y, band.first);
    EXPECT_LE(keypoint.pt.y, band.last + 1);
  }
  EXPECT_EQ(inBand.descriptors.rows, static_cast<int>(inBand.keypoints.size()));
}

TEST(BandSearch, ABandBeyondTheStripFindsNothing) {
  const cv::Mat grey = faintBandStrip();
  EXPECT_TRUE(detectInBand(grey, RowBand{900, 1000}).keypoints.empty());
  EXPECT_TRUE(detectInBand(grey, RowBand{5, 4}).keypoints.empty());
}

}  // namespace
}  // namespace pellmora
