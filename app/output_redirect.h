// Output redirection at the level of the process: while an OutputRedirect
// lives, descriptors 1 and 2 (standard output and standard error) are one
// pipe, so that everything written by any thread, by this program or by a
// library it calls, is read back by one thread in the order written and
// handed on as whole lines. A copy goes to the original standard output.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/line_assembler.h"
#include "app/terminal_copy.h"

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

  // Puts descriptors 1 and 2 back, hands on everything written before (an
  // unfinished last line as a line of its own), gives the terminal copy up
  // to `grace` to drain, and stops. Later calls do nothing.
  void finish(std::chrono::milliseconds grace = std::chrono::seconds(1));

 private:
  void read();

  LineHandler onLines_;
  int savedOutput_ = -1;
  int savedError_ = -1;
  int pipeRead_ = -1;
  int stopRequest_ = -1;  // eventfd that wakes the reader for finish
  std::unique_ptr<TerminalCopy> terminal_;
  LineAssembler assembler_;
  std::thread reader_;
};

}  // namespace pellmora
