// Ctrl-C and the requests to end (SIGINT and SIGTERM; on Windows the
// console's Ctrl-C, Ctrl-Break and close events, reported as SIGINT and
// SIGTERM): a handler only wakes a watcher thread, which runs the reaction
// outside the handler.
#pragma once

#include <functional>
#include <thread>

namespace pellmora::platform {

class InterruptWatch {
 public:
  // What a second request while the reaction runs does.
  enum class Second {
    EndsAtOnce,  // ends the process at once with exitStatusForSignal
    Waits,       // waits for the reaction to end the process
  };
  // Installs the handlers; `onSignal` runs on the watcher thread with the
  // signal number, at most once. Only one InterruptWatch may exist at a time.
  // `alsoHangUp` watches SIGHUP too (where there is one).
  explicit InterruptWatch(std::function<void(int signal)> onSignal,
                          Second second = Second::EndsAtOnce,
                          bool alsoHangUp = false);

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

// Waits until the process is ended, by an interrupt's reaction on another
// thread.
[[noreturn]] void waitToBeEnded();

// Ends the process as `signal` ends it when nothing handles it (elsewhere
// than on POSIX systems: exits with exitStatusForSignal).
[[noreturn]] void endBySignal(int signal);

}  // namespace pellmora::platform
