// Background workers that drain stage queues. A worker loops forever: if its
// queue holds a folder it takes it, runs the stage operation on it and marks
// it done, then sleeps one second. A stage operation that fails (throws, or
// returns a failed outcome) abandons that folder only; the worker prints one
// line about it and goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/output.h"
#include "pipeline/stage_outcome.h"
#include "pipeline/stage_queue.h"

namespace pellmora {

// The work of one stage on one core folder and how it ended. Throws, or
// returns a failed outcome, to report a failure.
using StageOperation =
    std::function<StageOutcome(const std::string& coreFolder)>;

// One pass of the worker loop, without the pause: if `queue` is not empty,
// takes a path, runs `operation` on it, prints a failure line through `print`
// if it fails, marks the path done and returns true; otherwise returns false.
// Throws QueueStopped if the queue is stopped while this pass blocks in take.
bool runWorkerPass(StageQueue& queue, const StageOperation& operation,
                   const std::string& stageName, const OutputSink& print);

// The line printed when `stageName` fails on `coreFolder` for `reason`.
std::string stageFailureLine(const std::string& stageName,
                             const std::string& coreFolder,
                             const std::string& reason);

// A set of worker threads. Destroying it (or calling stop) wakes the idle
// workers and joins them; a worker in the middle of a stage operation is
// joined when that operation returns, so a program that must not wait for
// work in progress ends the process instead of destroying its workers.
class Workers {
 public:
  explicit Workers(std::chrono::milliseconds pause = std::chrono::seconds(1))
      : pause_(pause) {}
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts `count` workers on `queue`, each running `operation`. The queue,
  // the operation's captures and the sink must outlive this object.
  void start(const std::string& stageName, StageQueue& queue,
             StageOperation operation, OutputSink print, int count = 1);

  // Asks every worker to end, releases those waiting in a take on the queues
  // they serve, and joins them all.
  void stop();

 private:
  void loop(const std::string& stageName, StageQueue& queue,
            const StageOperation& operation, const OutputSink& print);
  bool pauseUnlessStopping();  // false when a stop has been asked for

  std::chrono::milliseconds pause_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopRequested_ = false;
  std::vector<StageQueue*> queues_;
  std::vector<std::thread> threads_;
};

}  // namespace pellmora
