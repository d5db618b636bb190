#include "image/worker_threads.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <opencv2/core/utility.hpp>
#include <thread>

namespace pellmora {
namespace {

// Parallel work of each kind the programs run: OpenCV's loops, oneTBB's
// loops in the default arena, in an arena of their own and on another
// thread.
void runParallelWork(std::atomic<int>& done) {
  cv::parallel_for_(cv::Range(0, 64),
                    [&](const cv::Range& range) { done += range.size(); });
  oneapi::tbb::parallel_for(0, 64, [&](int) { ++done; });
  oneapi::tbb::task_arena(2).execute(
      [&] { oneapi::tbb::parallel_for(0, 64, [&](int) { ++done; }); });
  std::thread([&] {
    oneapi::tbb::parallel_for(0, 64, [&](int) { ++done; });
  }).join();
}

TEST(WorkerThreads, EndAfterEveryKindOfParallelWorkAndStartAgain) {
  std::atomic<int> done = 0;
  runParallelWork(done);
  EXPECT_TRUE(endWorkerThreads());
  cv::setNumThreads(-1);  // OpenCV's loops parallel again
  runParallelWork(done);
  EXPECT_TRUE(endWorkerThreads());
  EXPECT_EQ(done, 2 * 4 * 64);
  cv::setNumThreads(-1);
}

TEST(WorkerThreads, CannotEndWhileAnotherThreadUsesThem) {
  std::atomic<bool> started = false, release = false;
  std::thread user([&] {
    oneapi::tbb::parallel_for(0, 2, [&](int) {
      started = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!started) std::this_thread::yield();
  EXPECT_FALSE(endWorkerThreads());
  release = true;
  user.join();
  EXPECT_TRUE(endWorkerThreads());
  cv::setNumThreads(-1);
}

}  // namespace
}  // namespace pellmora
