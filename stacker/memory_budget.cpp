/*
 * Blocks the making of a Reservation until its bytes fit the budget, and wakes the waiting ones
 * when a Reservation goes.
 */
#include "stacker/memory_budget.h"

namespace pellmora {

MemoryBudget::Reservation::Reservation(MemoryBudget& budget, std::size_t bytes)
    : budget_(budget), bytes_(bytes) {
  std::unique_lock lock(budget_.mutex_);
  budget_.released_.wait(lock, [&] {
    // An unused budget admits any amount: with a limit of 100, a request for 150 waits for zero
    // use instead of for ever.
    return budget_.used_ == 0 || budget_.used_ + bytes_ <= budget_.limit_;
  });
  budget_.used_ += bytes_;
}

MemoryBudget::Reservation::~Reservation() {
  {
    std::lock_guard lock(budget_.mutex_);
    budget_.used_ -= bytes_;
  }
  budget_.released_.notify_all();
}

}  // namespace pellmora
