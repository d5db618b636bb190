/*
 * Exercises one ImagePool from several threads through map(). A StartGate releases the callers
 * together so that their requests overlap, and the results are compared only after the threads are
 * joined. The last test instead ends a child process while requests are still running and queued.
 */
#include "stages/scan/image_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/start_gate.h"

namespace pellmora {
namespace {

std::vector<int> numbersFrom(int first, int count) {
  std::vector<int> numbers(count);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

// Each caller's items start at its own thousand, so a result that went astray is recognisable:
// item 5 of caller 2 must give "2:2005".
TEST(ImagePool, ConcurrentCallersEachReceiveTheirOwnResultsInOrder) {
  constexpr int kCallers = 6;
  constexpr int kItems = 40;
  ImagePool pool(4);
  StartGate start(kCallers);
  std::vector<std::vector<std::string>> results(kCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&, caller] {
      start.arriveAndWait();
      for (int round = 0; round < 20; ++round) {
        results[caller] = pool.map(
            [caller](int item) {
              return std::to_string(caller) + ":" + std::to_string(item);
            },
            numbersFrom(caller * 1000, kItems));
      }
    });
  }
  for (std::thread& caller : callers) caller.join();

  for (int caller = 0; caller < kCallers; ++caller) {
    ASSERT_EQ(results[caller].size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
      EXPECT_EQ(results[caller][i], std::to_string(caller) + ":" +
                                        std::to_string(caller * 1000 + i));
    }
  }
}

TEST(ImagePool, FailureReachesOnlyItsOwnCaller) {
  ImagePool pool(3);
  StartGate start(2);
  std::string failure;
  std::vector<int> doubled;
  // map() rethrows on the thread that called it, so the exception has to be caught in here;
  // leaving the thread function, it would terminate the process.
  std::thread failing([&] {
    start.arriveAndWait();
    try {
      pool.map(
          [](int item) {
            if (item == 7) throw std::runtime_error("cannot read item 7");
            return item;
          },
          numbersFrom(0, 20));
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
  });
  std::thread succeeding([&] {
    start.arriveAndWait();
    doubled = pool.map([](int item) { return 2 * item; }, numbersFrom(0, 20));
  });
  failing.join();
  succeeding.join();

  EXPECT_EQ(failure, "cannot read item 7");
  ASSERT_EQ(doubled.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(doubled[i], 2 * i);
}

// A gate that is never opened: work that waits on it never finishes. Made on
// the heap and never destroyed, so that ending the process does not wait for
// its waiters either.
struct ClosedGate {
  std::mutex mutex;
  std::condition_variable opened;
  void waitForever() {
    std::unique_lock lock(mutex);
    // The predicate is always false, so even a spurious wake-up goes back to waiting.
    opened.wait(lock, [] { return false; });
  }
};

void exitWhileRequestsAreRunningAndQueued() {
  auto* pool = new ImagePool(2);
  auto* gate = new ClosedGate;
  auto* started = new std::atomic<int>(0);
  std::thread([pool, gate, started] {
    pool->map(
        [gate, started](int) {
          started->fetch_add(1);
          started->notify_all();
          gate->waitForever();
          return 0;
        },
        numbersFrom(0, 50));
  }).detach();
  // Also makes the delete below possible: once an item runs, map() has taken its own copy of the
  // arena and no longer uses the pool object.
  started->wait(0);  // items run for ever, most of the others are queued
  delete pool;
  std::exit(0);
}

TEST(ImagePoolDeathTest, ProcessEndsWithoutWaitingForQueuedWork) {
  // This style starts the test program afresh for the child instead of only forking, which would
  // carry over none of the worker threads that earlier tests started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWhileRequestsAreRunningAndQueued(),
              testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pellmora
