/*
 * Passes text from callers to one writer thread through a buffer guarded by mutex_. write appends
 * and wakes the thread, and run takes the whole buffer and outputs it with the mutex released.
 * finish sets a deadline, past which run abandons what is left, and joins the thread.
 */
#include "app/terminal_copy.h"

namespace pellmora {

// writer_ is declared last, so run starts with the other members already built.
TerminalCopy::TerminalCopy(std::unique_ptr<platform::OriginalOutput> output,
                           std::size_t limit)
    : output_(std::move(output)), limit_(limit), writer_([this] { run(); }) {}

TerminalCopy::~TerminalCopy() { finish(std::chrono::milliseconds(0)); }

void TerminalCopy::write(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // A text is queued whole or not at all: with limit 10 and 8 bytes held, 3 more are dropped but
    // 2 still fit.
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
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) return;
    if (!stopping_) deadline_ = std::chrono::steady_clock::now() + grace;
    stopping_ = true;
    changed_.notify_all();
    // A write that waits on the terminal past the grace is broken off.
    if (!changed_.wait_until(lock, deadline_, [this] { return stopped_; })) {
      output_->interrupt();
    }
  }
  writer_.join();
}

bool TerminalCopy::pastDeadline() {
  return stopping_ && std::chrono::steady_clock::now() >= deadline_;
}

void TerminalCopy::run() {
  std::unique_lock lock(mutex_);
  bool usable = true;
  while (true) {
    changed_.wait(
        lock, [this] { return stopping_ || !buffer_.empty() || dropped_ > 0; });
    if ((buffer_.empty() && dropped_ == 0) || pastDeadline()) break;
    std::string text = std::move(buffer_);
    buffer_.clear();
    if (dropped_ > 0) {
      text += "[Pellmora: " + std::to_string(dropped_) +
              " bytes of output were not copied to this terminal]\n";
      dropped_ = 0;
    }
    // The callback below locks mutex_ itself, so holding it here would deadlock.
    lock.unlock();
    // The terminal had its chance once the grace is over; the rest is
    // dropped.
    usable = usable && output_->write(text, [this] {
               std::lock_guard guard(mutex_);
               return pastDeadline();
             });
    lock.lock();
  }
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace pellmora
