// The copy of the program's output for the terminal it was started from.
// Writing to a terminal can block (a paused terminal, a full pipe that nobody
// reads); the copy is written by a thread of its own from a bounded buffer,
// so that a blocked terminal can never stall the program: text that finds the
// buffer full is dropped, and a note says how much was left out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/platform/output_capture.h"

namespace pellmora {

class TerminalCopy {
 public:
  // Writes to `output`; buffers at most `limit` bytes that it has not yet
  // taken.
  explicit TerminalCopy(std::unique_ptr<platform::OriginalOutput> output,
                        std::size_t limit = 1 << 20);
  ~TerminalCopy();  // finish(0 ms)
  TerminalCopy(const TerminalCopy&) = delete;
  TerminalCopy& operator=(const TerminalCopy&) = delete;

  // Queues `text` for the terminal; never blocks on the terminal.
  void write(const std::string& text);

  // Gives the terminal up to `grace` to take what is buffered, then stops
  // the writer and closes the output. Later writes are dropped.
  void finish(std::chrono::milliseconds grace);

 private:
  void run();
  bool pastDeadline();  // with mutex_ held

  const std::unique_ptr<platform::OriginalOutput> output_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffer_;
  std::size_t dropped_ = 0;  // bytes left out since the last note
  bool stopping_ = false;
  bool stopped_ = false;  // the writer has returned
  std::chrono::steady_clock::time_point deadline_;  // of finish's grace
  std::thread writer_;
};

}  // namespace pellmora
