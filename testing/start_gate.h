// Lets a number of threads start their work at the same moment, so that a
// test of concurrent callers really overlaps them. std::latch and
// std::barrier would do, but MinGW's libstdc++ 12 builds them on an atomic
// wait without a native wait, which can miss a wake-up and hang the test.
#pragma once

#include <condition_variable>
#include <mutex>

namespace pellmora {

class StartGate {
 public:
  explicit StartGate(int threads) : missing_(threads) {}

  // Blocks until every thread has arrived.
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--missing_ == 0) {
      opened_.notify_all();
      return;
    }
    opened_.wait(lock, [this] { return missing_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int missing_;
};

}  // namespace pellmora
