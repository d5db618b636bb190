/*
 * Checks the queue's order, blocking, stopping and completion count, using a second thread
 * wherever one operation has to release another.
 */
#include "pipeline/stage_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace pellmora {
namespace {

TEST(StageQueue, KeepsOrderAndDuplicates) {
  StageQueue queue;
  EXPECT_TRUE(queue.empty());
  queue.put("a");
  queue.put("b");
  queue.put("a");
  EXPECT_FALSE(queue.empty());
  EXPECT_EQ(queue.take(), "a");
  EXPECT_EQ(queue.take(), "b");
  EXPECT_EQ(queue.take(), "a");
  EXPECT_TRUE(queue.empty());
}

TEST(StageQueue, TakeBlocksUntilPut) {
  StageQueue queue;
  std::string taken;
  std::thread taker([&] { taken = queue.take(); });
  // The taker may or may not be blocked yet; the put serves it in either order.
  queue.put("core");
  taker.join();
  EXPECT_EQ(taken, "core");
}

TEST(StageQueue, StopReleasesBlockedTake) {
  StageQueue queue;
  std::thread taker([&] { EXPECT_THROW(queue.take(), QueueStopped); });
  // The stop flag persists, so a take that begins after this call throws too.
  queue.stop();
  taker.join();
}

TEST(StageQueue, WaitUntilAllDoneReturnsAfterLastMarkDone) {
  StageQueue queue;
  queue.put("a");
  queue.put("b");
  std::thread worker([&] {
    for (int i = 0; i < 2; ++i) {
      queue.take();
      queue.markDone();
    }
  });
  queue.waitUntilAllDone();
  EXPECT_TRUE(queue.empty());
  // The worker holds references to locals, and destroying a joinable thread would end the program.
  worker.join();
}

}  // namespace
}  // namespace pellmora
