// A limit on the bytes of image memory that stack folders in progress hold
// at once. A folder reserves what its exposures and result need before it
// decodes them and waits while others hold too much; a folder that alone
// needs more than the limit still runs, but only when nothing else does.
// Safe from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace pellmora {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

  // Holds `bytes` of the budget from its making until it goes.
  class Reservation {
   public:
    Reservation(MemoryBudget& budget, std::size_t bytes);
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

   private:
    MemoryBudget& budget_;
    std::size_t bytes_;
  };

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
};

}  // namespace pellmora
