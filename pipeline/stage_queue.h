// A stage queue: an unbounded, thread-safe first-in-first-out queue of core
// folder paths. Every operation may be called from any thread; the queue's
// lock is held only inside one operation.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pellmora {

// Thrown by StageQueue::take once the queue has been stopped.
class QueueStopped : public std::runtime_error {
 public:
  QueueStopped() : std::runtime_error("stage queue stopped") {}
};

class StageQueue {
 public:
  // Appends a path at the tail; never blocks.
  void put(std::string path);

  // Whether no path is waiting.
  bool empty() const;

  // Removes and returns the path at the head, blocking while none is waiting.
  // Throws QueueStopped when stop() has been called, also while blocked.
  std::string take();

  // Records that a path taken earlier has been dealt with.
  void markDone();

  // Blocks until every path put so far has been taken and marked done.
  void waitUntilAllDone();

  // Releases every caller blocked in take(); later takes throw QueueStopped.
  void stop();

 private:
  mutable std::mutex mutex_;
  std::condition_variable pathWaiting_;
  std::condition_variable allDone_;
  std::deque<std::string> paths_;
  std::size_t unfinished_ = 0;  // put and not yet marked done
  bool stopped_ = false;
};

// The four queues of the processing pipeline, named as the window names them.
struct StageQueues {
  StageQueue ScanQueue;
  StageQueue StackQueue;
  StageQueue StitchQueue;
  StageQueue ArchiveQueue;
};

}  // namespace pellmora
