#include "stitcher/buffer_pool.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace pellmora {
namespace {

TEST(BufferReuse, HandsReleasedLargeBuffersBackOnlyDuringARun) {
  cv::Mat outlives;
  {
    const BufferReuse reuse;
    cv::Mat first(1000, 1000, CV_8UC3);
    const uchar* released = first.data;
    first.release();
    // About the same size: the released buffer comes back.
    const cv::Mat again(990, 1000, CV_8UC3);
    EXPECT_EQ(again.data, released);
    // Far smaller or larger requests get buffers of their own.
    const cv::Mat larger(2000, 1000, CV_8UC3);
    EXPECT_NE(larger.data, released);
    outlives.create(1200, 1000, CV_8UC3);
  }
  // A buffer handed out during the run stays usable after it.
  outlives.setTo(cv::Scalar::all(7));
  EXPECT_EQ(outlives.at<cv::Vec3b>(1199, 999), cv::Vec3b(7, 7, 7));
}

}  // namespace
}  // namespace pellmora
