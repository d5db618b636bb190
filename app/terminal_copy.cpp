/*
 * Passes text to a descriptor through a bounded buffer and one writer thread. write appends under
 * the mutex and wakes run, which takes the whole buffer at once and hands it to writeSome with the
 * mutex released. finish sets a deadline, wakes the thread, joins it and then closes the
 * descriptor, so the thread is gone before the close.
 */
#include "app/terminal_copy.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

namespace pellmora {
namespace {

// A terminal that has gone away (a closed pipe) must not end the program
// through SIGPIPE: with the signal blocked in the writer, write reports EPIPE.
void blockBrokenPipeSignal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

// The thread starts here; writer_ is declared last so that the mutex, buffer and flags it uses
// exist first.
TerminalCopy::TerminalCopy(int fd, std::size_t limit)
    : fd_(fd), limit_(limit), writer_([this] { run(); }) {}

TerminalCopy::~TerminalCopy() { finish(std::chrono::milliseconds(0)); }

void TerminalCopy::write(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // A text is taken whole or not at all: with a limit of 10 and 8 bytes buffered, 3 more are
    // counted as dropped, while 2 still fit.
    if (buffer_.size() + text.size() > limit_) {
      dropped_ += text.size();
      return;
    }
    buffer_ += text;
  }
  changed_.notify_all();
}

void TerminalCopy::finish(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(mutex_);
    // After an earlier finish there is nothing to join, so the destructor does not close the
    // descriptor twice.
    if (!writer_.joinable()) return;
    if (!stopping_) deadline_ = std::chrono::steady_clock::now() + grace;
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  ::close(fd_);
}

void TerminalCopy::run() {
  blockBrokenPipeSignal();
  std::unique_lock lock(mutex_);
  bool usable = true;
  while (true) {
    changed_.wait(
        lock, [this] { return stopping_ || !buffer_.empty() || dropped_ > 0; });
    if (buffer_.empty() && dropped_ == 0) return;  // stopping, all written
    std::string text = std::move(buffer_);
    buffer_.clear();
    if (dropped_ > 0) {
      text += "[Pellmora: " + std::to_string(dropped_) +
              " bytes of output were not copied to this terminal]\n";
      dropped_ = 0;
    }
    // writeSome locks the mutex itself, and write must be able to queue text while the terminal
    // blocks.
    lock.unlock();
    // After a failure, later text is still taken out of the buffer but discarded.
    usable = usable && writeSome(text);
    lock.lock();
    if (stopping_ && std::chrono::steady_clock::now() >= deadline_) return;
  }
}

bool TerminalCopy::writeSome(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    pollfd target{fd_, POLLOUT, 0};
    // The timeout of 100 ms lets the loop notice finish's deadline while the terminal takes
    // nothing.
    const int ready = ::poll(&target, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      std::lock_guard lock(mutex_);
      if (stopping_ && std::chrono::steady_clock::now() >= deadline_) {
        return true;  // the terminal had its chance; the rest is dropped
      }
      continue;
    }
    if (target.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    // Up to PIPE_BUF bytes fit whenever a pipe reports POLLOUT.
    const std::size_t size =
        std::min<std::size_t>(text.size() - done, PIPE_BUF);
    const ssize_t written = ::write(fd_, text.data() + done, size);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace pellmora
