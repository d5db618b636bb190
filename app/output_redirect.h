// Output redirection at the level of the process: while an OutputRedirect
// lives, standard output and standard error are one pipe (see
// platform::OutputCapture), so that everything written by any thread, by
// this program, a library it calls or a program it starts, is read back by
// one thread in the order written and handed on as whole lines. A copy goes
// to the original standard output.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/line_assembler.h"
#include "app/terminal_copy.h"
#include "common/platform/output_capture.h"

namespace pellmora {

class OutputRedirect {
 public:
  // Receives the lines of one read, without line breaks, on the reader
  // thread; must not block for long.
  using LineHandler = std::function<void(std::vector<std::string> lines)>;

  // Switches the redirection on and makes standard output line-buffered.
  // Throws std::system_error when the pipe cannot be set up.
  explicit OutputRedirect(LineHandler onLines);
  ~OutputRedirect();  // finish()
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

  // Puts standard output and error back, hands on everything written before (an
  // unfinished last line as a line of its own), gives the terminal copy up
  // to `grace` to drain, and stops. Later calls do nothing.
  void finish(std::chrono::milliseconds grace = std::chrono::seconds(1));

 private:
  void handOn(std::string_view chunk);  // on the capture's reader thread

  LineHandler onLines_;
  LineAssembler assembler_;
  bool finished_ = false;
  platform::OutputCapture capture_;
  std::unique_ptr<TerminalCopy> terminal_;
};

}  // namespace pellmora
