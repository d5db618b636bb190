/*
 * One mutex guards a deque of paths, a count of unfinished ones and a stop flag. A path counts as
 * unfinished from put until markDone, so taking it does not yet satisfy waitUntilAllDone.
 */
#include "pipeline/stage_queue.h"

namespace pellmora {

void StageQueue::put(std::string path) {
  {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
    ++unfinished_;
  }
  pathWaiting_.notify_one();
}

bool StageQueue::empty() const {
  std::lock_guard lock(mutex_);
  return paths_.empty();
}

std::string StageQueue::take() {
  std::unique_lock lock(mutex_);
  pathWaiting_.wait(lock, [this] { return stopped_ || !paths_.empty(); });
  // Checked before the deque is touched: a stopped queue throws even while paths still wait, and
  // those stay queued.
  if (stopped_) throw QueueStopped();
  std::string path = std::move(paths_.front());
  paths_.pop_front();
  return path;
}

void StageQueue::markDone() {
  std::lock_guard lock(mutex_);
  // The guard keeps a surplus call from wrapping the unsigned count.
  if (unfinished_ > 0 && --unfinished_ == 0) allDone_.notify_all();
}

void StageQueue::waitUntilAllDone() {
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [this] { return unfinished_ == 0; });
}

void StageQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  pathWaiting_.notify_all();
}

}  // namespace pellmora
