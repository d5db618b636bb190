// A thread's own CPU affinity, which Windows gives processes only.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "stages/scan/image_pool.h"

namespace pellmora {
namespace {

// The affinity is narrowed in a separate thread, so the test's own thread keeps its processors,
// and both counts are taken there.
TEST(ImagePool, WorkerCountFollowsTheAffinityOfTheCreatingThread) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  // Processor 0 may be outside the allowed set, and pinning a thread to it would then fail.
  int firstCpu = 0;
  while (!CPU_ISSET(firstCpu, &allowed)) ++firstCpu;

  int processors = 0;
  int workers = 0;
  std::thread restricted([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(firstCpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    processors = static_cast<int>(platform::usableCpuCount());
    workers = ImagePool().workerCount();
  });
  restricted.join();
  EXPECT_EQ(processors, 1);
  EXPECT_EQ(workers, 1);
  EXPECT_EQ(ImagePool(0).workerCount(), 1);
  EXPECT_EQ(ImagePool(3).workerCount(), 3);
}

}  // namespace
}  // namespace pellmora
