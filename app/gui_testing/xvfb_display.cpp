/*
 * Forks and runs Xvfb, then blocks on a pipe until the server writes its display number; DISPLAY
 * is set only after that. The destructor ends the server and reaps it, so clients of the display
 * must be finished first.
 */
#include "app/gui_testing/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace pellmora::testing_support {

XvfbDisplay::XvfbDisplay() {
  int report[2];
  if (::pipe(report) != 0) throw std::runtime_error("Xvfb: no pipe");
  server_ = ::fork();
  if (server_ < 0) throw std::runtime_error("Xvfb: cannot fork");
  if (server_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
    ::close(report[0]);
    // The server's own chatter would land in the test's output.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    const std::string fd = std::to_string(report[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
             "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(report[1]);
  // The server sends "99\n" for display 99, which makes name_ ":99". If exec fails, the pipe ends
  // with nothing read and number stays empty.
  std::string number;
  char c;
  while (::read(report[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(report[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
  ::setenv("DISPLAY", name_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  ::kill(server_, SIGTERM);
  ::waitpid(server_, nullptr, 0);
}

}  // namespace pellmora::testing_support
