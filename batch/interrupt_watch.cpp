/*
 * Carries signals from the handler to an ordinary thread through a pipe. The handler writes the
 * signal number as one byte, the watcher thread blocks in read until a byte comes and then calls
 * the callback. The destructor sends kStopWatching down the same pipe to end the thread. Pipe and
 * flag are shared by the whole process, because a signal handler is given no object.
 */
#include "batch/interrupt_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pellmora {
namespace {

int wakePipe[2] = {-1, -1};
std::atomic<bool> signalled{false};

constexpr int kStopWatching = 0;  // written by the destructor, not a signal

void handleSignal(int signal) {
  // A second signal means the user does not want to wait for the ending.
  if (signalled.exchange(true)) ::_exit(exitStatusForSignal(signal));
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &number, 1);
}

void setHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int exitStatusForSignal(int signal) { return 128 + signal; }

InterruptWatch::InterruptWatch(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot watch for Ctrl-C: ") +
                             std::strerror(errno));
  }
  signalled = false;
  watcher_ = std::thread([this] {
    unsigned char number = kStopWatching;
    ssize_t n;
    do {
      // A read broken off by a signal is tried again, or the watcher would end early.
      n = ::read(wakePipe[0], &number, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && number != kStopWatching) onSignal_(number);
  });
  // Comes last, so that the first signal finds the pipe open.
  setHandler(handleSignal);
}

InterruptWatch::~InterruptWatch() {
  setHandler(SIG_DFL);
  const unsigned char stop = kStopWatching;
  [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &stop, 1);
  // Waits for a callback still running, and keeps the pipe open until the thread has stopped
  // reading it.
  watcher_.join();
  ::close(wakePipe[0]);
  ::close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

}  // namespace pellmora
