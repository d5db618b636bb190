// Capture of the whole process's standard output and standard error: while
// an OutputCapture lives, both lead into one pipe, so that what any thread,
// library or child process writes to either is read back by one thread in
// the order written. On Windows the C runtime's descriptors 1 and 2 and the
// process's standard handles are both switched, so that programs started
// meanwhile inherit the pipe too.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace pellmora::platform {

// The standard output the process had before the capture, kept open for a
// copy of what is captured. Writing to it may block (a paused terminal, a
// full pipe nobody reads); one thread writes, another may interrupt it.
class OriginalOutput {
 public:
  struct Handle;  // the descriptor or handle, as the system has it
  explicit OriginalOutput(std::unique_ptr<Handle> handle);
  ~OriginalOutput();  // closes it
  OriginalOutput(const OriginalOutput&) = delete;
  OriginalOutput& operator=(const OriginalOutput&) = delete;

  // Writes `text` whole, unless `giveUp` (asked at least every 100 ms while
  // the output takes nothing) turns true or interrupt() is called; false
  // when the output is unusable (closed, gone), true otherwise.
  bool write(std::string_view text, const std::function<bool()>& giveUp);

  // Makes a write that waits on the output return soon. Any thread.
  void interrupt();

 private:
  std::unique_ptr<Handle> handle_;
};

class OutputCapture {
 public:
  // Receives what one read returned, on the reader thread.
  using ChunkHandler = std::function<void(std::string_view chunk)>;

  // Leads standard output and standard error into the pipe (a stream that
  // is closed is first opened on the null device) and makes standard output
  // write each line at once. Throws std::system_error when the pipe cannot
  // be set up.
  OutputCapture();
  ~OutputCapture();  // finish()
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // A copy of the standard output as it was before the capture.
  std::unique_ptr<OriginalOutput> originalOutput() const;

  // Starts the reader thread, which hands `onChunk` what arrives in the
  // pipe, in the order written. Call once.
  void start(ChunkHandler onChunk);

  // Flushes the C streams, puts standard output and error back, hands on
  // everything written to the pipe before, and stops the reader. A child
  // process that still holds the pipe does not delay it. Later calls do
  // nothing.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellmora::platform
