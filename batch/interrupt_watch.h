// Ctrl-C (SIGINT) and SIGTERM for pellmora-batch: the signal handler only
// wakes a watcher thread, which runs the run's ending outside the handler.
// A second signal while that ending runs ends the process at once.
#pragma once

#include <functional>
#include <thread>

namespace pellmora {

class InterruptWatch {
 public:
  // Installs the handlers; `onSignal` runs on the watcher thread with the
  // signal number, at most once. Only one InterruptWatch may exist at a time.
  explicit InterruptWatch(std::function<void(int signal)> onSignal);

  // Restores the default handlers and ends the watcher thread.
  ~InterruptWatch();

  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  std::function<void(int)> onSignal_;
  std::thread watcher_;
};

// The exit status for a run ended by `signal`: 128 plus its number.
int exitStatusForSignal(int signal);

}  // namespace pellmora
