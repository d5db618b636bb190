/*
 * Each worker thread alternates a pass over its queue with a pause that a stop request cuts short.
 * Failures are turned into outcomes within the pass, so they never reach the loop; only a stopped
 * queue ends it by exception. The stop flag and the lists of threads and queues share one mutex.
 */
#include "pipeline/workers.h"

namespace pellmora {

std::string stageFailureLine(const std::string& stageName,
                             const std::string& coreFolder,
                             const std::string& reason) {
  return stageName + " failed on " + coreFolder + ": " + reason;
}

bool runWorkerPass(StageQueue& queue, const StageOperation& operation,
                   const std::string& stageName, const OutputSink& print) {
  // With several workers on one queue another may take the path after this check; take then blocks
  // until the next put or a stop.
  if (queue.empty()) return false;
  const std::string path = queue.take();
  const StageOutcome outcome = outcomeOf([&] { return operation(path); });
  if (outcome.status == StageOutcome::Status::Failed) {
    print(stageFailureLine(stageName, path, outcome.message));
  }
  // Comes after the printing, so whoever waits for the queue to be done finds the failure line
  // already written.
  queue.markDone();
  return true;
}

void Workers::start(const std::string& stageName, StageQueue& queue,
                    StageOperation operation, OutputSink print, int count) {
  std::lock_guard lock(mutex_);
  queues_.push_back(&queue);
  for (int i = 0; i < count; ++i) {
    // Each thread owns copies of the name, operation and sink; only the queue is shared by
    // reference.
    threads_.emplace_back([this, stageName, &queue, operation, print] {
      loop(stageName, queue, operation, print);
    });
  }
}

void Workers::loop(const std::string& stageName, StageQueue& queue,
                   const StageOperation& operation, const OutputSink& print) {
  // A stopped queue is a normal end here; an exception leaving the thread function would terminate
  // the program.
  try {
    do {
      runWorkerPass(queue, operation, stageName, print);
    } while (pauseUnlessStopping());
  } catch (const QueueStopped&) {
  }
}

bool Workers::pauseUnlessStopping() {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value: false once the full pause has passed, so the loop goes
  // on, and true as soon as a stop is requested.
  return !stopping_.wait_for(lock, pause_, [this] { return stopRequested_; });
}

void Workers::stop() {
  std::vector<std::thread> threads;
  std::vector<StageQueue*> queues;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    // Emptying the member list lets the destructor call stop again after an explicit stop without
    // joining a thread twice.
    threads.swap(threads_);
    queues = queues_;
  }
  stopping_.notify_all();
  for (StageQueue* queue : queues) queue->stop();
  // Joined without the lock, because a worker needs mutex_ to leave its pause.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace pellmora
