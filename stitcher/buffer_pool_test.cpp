#include "stitcher/buffer_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <opencv2/core.hpp>
#include <thread>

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

TEST(BufferReuse, HandsOutTheBufferReleasedLastAndServesSlightlyLarger) {
  const BufferReuse reuse;
  cv::Mat first(1000, 1000, CV_8UC3);
  cv::Mat second(1000, 1000, CV_8UC3);
  const uchar* releasedFirst = first.data;
  const uchar* releasedSecond = second.data;
  first.release();
  second.release();
  // A few rows more, as when the composite grows: the buffers still serve,
  // the one released last first.
  const cv::Mat taller(1040, 1000, CV_8UC3);
  EXPECT_EQ(taller.data, releasedSecond);
  const cv::Mat same(1000, 1000, CV_8UC3);
  EXPECT_EQ(same.data, releasedFirst);
}

TEST(BufferReuse, FreesBuffersThatNothingAsksForAgain) {
  const BufferReuse reuse;
  cv::Mat(1000, 1000, CV_8UC3).release();
  EXPECT_GE(BufferReuse::keptBytes(), std::size_t(3000000));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Any later request of a large buffer looks at how long the kept ones
  // have waited.
  const cv::Mat other(2000, 1000, CV_8UC1);
  EXPECT_EQ(BufferReuse::keptBytes(), 0u);
}

}  // namespace
}  // namespace pellmora
