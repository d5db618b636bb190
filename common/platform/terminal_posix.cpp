/*
 * Answers the terminal questions by asking the kernel about the stream's descriptor; nothing is
 * switched on, so nothing needs restoring.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/platform/terminal.h"

namespace pellmora::platform {
namespace {

int descriptorOf(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  return ::isatty(descriptorOf(stream)) == 1;
}

std::size_t terminalWidth(StandardStream stream) {
  winsize size{};
  // The request fails for a pipe or a file, which gives 0.
  if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

void printUtf8ToTheConsole() {}

void restoreConsole() {}

}  // namespace pellmora::platform
