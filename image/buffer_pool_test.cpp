#include "image/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <thread>

namespace pellmora {
namespace {

// A pool whose clock moves only when the test moves it.
class PoolWithClock {
 public:
  PoolWithClock() : pool_([this] { return now_; }) {}
  BufferPool& pool() { return pool_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  BufferPool::Clock::time_point now_{};
  BufferPool pool_;
};

cv::Mat pooled(BufferPool& pool, int rows, int cols, int type) {
  cv::Mat image = pool.pooledMat();
  image.create(rows, cols, type);
  return image;
}

TEST(BufferPool, HandsReleasedLargeBuffersBackOnlyWhileKeeping) {
  PoolWithClock clock;
  BufferPool& pool = clock.pool();
  cv::Mat outlives;
  pool.startKeeping();
  cv::Mat first = pooled(pool, 1000, 1000, CV_8UC3);
  const uchar* released = first.data;
  first.release();
  // About the same size: the released buffer comes back.
  const cv::Mat again = pooled(pool, 990, 1000, CV_8UC3);
  EXPECT_EQ(again.data, released);
  // Far smaller or larger requests get buffers of their own.
  const cv::Mat larger = pooled(pool, 2000, 1000, CV_8UC3);
  EXPECT_NE(larger.data, released);
  outlives = pooled(pool, 1200, 1000, CV_8UC3);
  pool.stopKeeping();
  // A buffer handed out while keeping stays usable after it.
  outlives.setTo(cv::Scalar::all(7));
  EXPECT_EQ(outlives.at<cv::Vec3b>(1199, 999), cv::Vec3b(7, 7, 7));
  // Not keeping, a released buffer is freed at once.
  outlives.release();
  EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(BufferPool, HandsOutTheBufferReleasedLastAndServesSlightlyLarger) {
  PoolWithClock clock;
  BufferPool& pool = clock.pool();
  pool.startKeeping();
  cv::Mat first = pooled(pool, 1000, 1000, CV_8UC3);
  cv::Mat second = pooled(pool, 1000, 1000, CV_8UC3);
  const uchar* releasedFirst = first.data;
  const uchar* releasedSecond = second.data;
  first.release();
  clock.advance(std::chrono::milliseconds(1));
  second.release();
  // A few rows more, as when the composite grows: the buffers still serve,
  // the one released last first.
  const cv::Mat taller = pooled(pool, 1040, 1000, CV_8UC3);
  EXPECT_EQ(taller.data, releasedSecond);
  const cv::Mat same = pooled(pool, 1000, 1000, CV_8UC3);
  EXPECT_EQ(same.data, releasedFirst);
  pool.stopKeeping();
}

TEST(BufferPool, FreesBuffersThatNothingAsksForAgain) {
  PoolWithClock clock;
  BufferPool& pool = clock.pool();
  pool.startKeeping();
  pooled(pool, 1000, 1000, CV_8UC3).release();
  EXPECT_GE(pool.keptBytes(), std::size_t(3000000));
  clock.advance(kIdleAtMost);
  // Idle for exactly the limit: still kept.
  const cv::Mat small = pooled(pool, 1000, 1200, CV_8UC1);
  EXPECT_GE(pool.keptBytes(), std::size_t(3000000));
  clock.advance(std::chrono::milliseconds(1));
  // Any later request of a large buffer looks at how long the kept ones
  // have waited.
  const cv::Mat other = pooled(pool, 2000, 1000, CV_8UC1);
  EXPECT_EQ(pool.keptBytes(), 0u);
  pool.stopKeeping();
}

TEST(BufferPool, ServesOnlyTheImagesGivenIt) {
  PoolWithClock clock;
  BufferPool& pool = clock.pool();
  pool.startKeeping();
  const cv::Mat source(2000, 1000, CV_8UC3, cv::Scalar(10, 20, 30));
  // An OpenCV function's output that carries the pool takes its buffer
  // from it; one that does not is none of the pool's business.
  cv::Mat shrunk = pool.pooledMat();
  cv::resize(source, shrunk, cv::Size(), 0.5, 0.5);
  cv::Mat grey = pool.pooledMat();
  cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
  cv::Mat plain;
  cv::cvtColor(source, plain, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(shrunk.u->currAllocator, &pool);
  EXPECT_EQ(grey.u->currAllocator, &pool);
  EXPECT_NE(plain.u->currAllocator, &pool);
  plain.release();
  EXPECT_EQ(pool.keptBytes(), 0u);
  grey.release();
  EXPECT_GE(pool.keptBytes(), std::size_t(2000000));
  // Small buffers are left to OpenCV's own allocator.
  const cv::Mat tiny = pooled(pool, 10, 10, CV_8UC1);
  EXPECT_NE(tiny.u->currAllocator, &pool);
  pool.stopKeeping();
  EXPECT_EQ(pool.keptBytes(), 0u);
}

// Who makes a 1000 x 1100 colour image, from the pool or from OpenCV.
const cv::MatAllocator* maker() {
  return cv::Mat(1000, 1100, CV_8UC3).u->currAllocator;
}

TEST(BufferReuse, LeavesOpenCVsOwnAllocatorToEveryoneElse) {
  installEngineAllocatorAndBackend();
  const BufferReuse reuse;
  const cv::Mat engines = pooledMat();
  EXPECT_EQ(engines.allocator, &enginePool());
  EXPECT_EQ(maker(), cv::Mat::getStdAllocator());
  // Not made by the pool, the image released is not kept either.
  EXPECT_EQ(enginePool().keptBytes(), 0u);
  {
    const PooledOnThisThread pooled;
    EXPECT_EQ(maker(), &enginePool());
    {
      const PooledOnThisThread nested;
      EXPECT_EQ(maker(), &enginePool());
    }
    EXPECT_EQ(maker(), &enginePool());
    // Another thread, a scan beside the run say, is not in the span.
    const cv::MatAllocator* besides = nullptr;
    std::thread([&] { besides = maker(); }).join();
    EXPECT_EQ(besides, cv::Mat::getStdAllocator());
  }
  EXPECT_EQ(maker(), cv::Mat::getStdAllocator());
}

// The allocators that made an image in each of `stripes` stripes of one of
// OpenCV's parallel loops, as OpenCV's own functions run them.
std::set<const cv::MatAllocator*> makersInParallelStripes(int stripes) {
  std::mutex mutex;
  std::set<const cv::MatAllocator*> makers;
  cv::parallel_for_(
      cv::Range(0, stripes),
      [&](const cv::Range&) {
        const cv::MatAllocator* made = maker();
        const std::lock_guard lock(mutex);
        makers.insert(made);
      },
      stripes);
  return makers;
}

TEST(BufferReuse, ReachesTheStripesOfOpenCVsParallelLoops) {
  installEngineAllocatorAndBackend();
  const BufferReuse reuse;
  const std::set<const cv::MatAllocator*> pool = {&enginePool()};
  const std::set<const cv::MatAllocator*> own = {cv::Mat::getStdAllocator()};
  // A loop begun outside any span: no stripe, on whatever thread it runs,
  // takes from the pool.
  EXPECT_EQ(makersInParallelStripes(64), own);
  {
    const PooledOnThisThread pooled;
    EXPECT_EQ(makersInParallelStripes(64), pool);
    // A loop begun on another thread at the same time keeps its own choice.
    std::set<const cv::MatAllocator*> besides;
    std::thread([&] { besides = makersInParallelStripes(64); }).join();
    EXPECT_EQ(besides, own);
  }
  // The helper threads went back to OpenCV's own allocator after the loop.
  EXPECT_EQ(makersInParallelStripes(64), own);
}

// Whether, in this process as it stands, a span's own images and those of
// its parallel stripes come from the engine's pool.
bool spanImagesArePooled() {
  const BufferReuse reuse;
  const PooledOnThisThread pooled;
  return maker() == &enginePool() &&
         makersInParallelStripes(64) ==
             std::set<const cv::MatAllocator*>{&enginePool()};
}

// Ends the process with status 0 when, before the call, OpenCV's own
// allocator serves everything, spans included, and after it the pool serves
// spans; otherwise prints what was wrong and ends with status 1.
[[noreturn]] void checkBeforeAndAfterInstalling() {
  std::string wrong;
  if (cv::Mat::getDefaultAllocator() != cv::Mat::getStdAllocator()) {
    wrong += "OpenCV's default allocator replaced before the call; ";
  }
  if (maker() != cv::Mat::getStdAllocator() ||
      makersInParallelStripes(64) !=
          std::set<const cv::MatAllocator*>{cv::Mat::getStdAllocator()}) {
    wrong += "images not from OpenCV's own allocator before the call; ";
  }
  {
    const PooledOnThisThread pooled;
    if (maker() != cv::Mat::getStdAllocator()) {
      wrong += "a span served by the pool before the call; ";
    }
  }
  installEngineAllocatorAndBackend();
  installEngineAllocatorAndBackend();  // again: no change
  if (!spanImagesArePooled()) wrong += "a span not pooled after the call; ";
  if (maker() != cv::Mat::getStdAllocator()) {
    wrong += "outside a span, not OpenCV's own allocator after the call; ";
  }
  std::fputs(wrong.c_str(), stderr);
  std::exit(wrong.empty() ? 0 : 1);
}

// Linking the engine changes nothing of OpenCV's global state; only the
// explicit call does. The check runs in a process of its own, started
// afresh, so that no other test's call has been made there.
TEST(EngineAllocatorAndBackend, InstalledOnlyByTheExplicitCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkBeforeAndAfterInstalling(), ::testing::ExitedWithCode(0),
              "^$");
}

}  // namespace
}  // namespace pellmora
