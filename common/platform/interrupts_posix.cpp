/*
 * Carries a signal from its handler to an ordinary thread through a pipe. The constructor opens
 * the pipe, starts the watcher and installs the handler last, as the handler writes the signal
 * number into that pipe as one byte. The watcher blocks in read until a byte comes, then runs the
 * callback; the destructor wakes it with byte 0 instead. Pipe and flags are file-wide because a
 * handler is passed no object.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/platform/interrupts.h"

namespace pellmora::platform {
namespace {

int wakePipe[2] = {-1, -1};
std::atomic<bool> signalled{false};
std::atomic<bool> secondEndsAtOnce{true};

constexpr int kStopWatching = 0;  // written by the destructor, not a signal

void handleSignal(int signal) {
  // A second signal means the user does not want to wait for the ending.
  if (signalled.exchange(true)) {
    // _exit runs no atexit handlers, so a signal handler may call it; a second SIGINT (2) gives
    // status 130.
    if (secondEndsAtOnce) ::_exit(exitStatusForSignal(signal));
    return;
  }
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &number, 1);
}

void setHandler(void (*handler)(int), bool alsoHangUp) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  if (alsoHangUp) ::sigaction(SIGHUP, &action, nullptr);
}

bool hangUpWatched = false;

}  // namespace

int exitStatusForSignal(int signal) { return 128 + signal; }

void waitToBeEnded() {
  for (;;) ::pause();
}

void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal);
  // Were the signal still blocked in this thread, raise would leave it pending and the process
  // would end through _exit.
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  std::raise(signal);
  ::_exit(exitStatusForSignal(signal));
}

InterruptWatch::InterruptWatch(std::function<void(int)> onSignal, Second second,
                               bool alsoHangUp)
    : onSignal_(std::move(onSignal)) {
  if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot watch for Ctrl-C: ") +
                             std::strerror(errno));
  }
  signalled = false;
  secondEndsAtOnce = second == Second::EndsAtOnce;
  hangUpWatched = alsoHangUp;
  watcher_ = std::thread([this] {
    unsigned char number = kStopWatching;
    ssize_t n;
    do {
      n = ::read(wakePipe[0], &number, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && number != kStopWatching) onSignal_(number);
  });
  setHandler(handleSignal, alsoHangUp);
}

InterruptWatch::~InterruptWatch() {
  // The handlers go first, so that a later signal does not write to a closed pipe. A signal byte
  // already queued is read before the stop byte, and join then waits for its reaction.
  setHandler(SIG_DFL, hangUpWatched);
  const unsigned char stop = kStopWatching;
  [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &stop, 1);
  watcher_.join();
  ::close(wakePipe[0]);
  ::close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

}  // namespace pellmora::platform
