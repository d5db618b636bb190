#include "app/output_redirect.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace pellmora {
namespace {

int checked(int result, const char* what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
  return result;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// A program started without standard output or error (closed descriptors)
// still redirects: the missing one becomes /dev/null, so the terminal copy
// goes nowhere and the window still gets every line.
void openIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1) return;
  const int null = checked(::open("/dev/null", O_WRONLY), "open /dev/null");
  if (null != fd) {
    checked(::dup2(null, fd), "open /dev/null");
    ::close(null);
  }
}

}  // namespace

OutputRedirect::OutputRedirect(LineHandler onLines)
    : onLines_(std::move(onLines)) {
  std::fflush(stdout);
  std::fflush(stderr);
  openIfClosed(1);
  openIfClosed(2);
  std::array<int, 2> ends{};
  checked(::pipe2(ends.data(), O_CLOEXEC), "output redirection: pipe");
  pipeRead_ = ends[0];
  checked(::fcntl(pipeRead_, F_SETFL, O_NONBLOCK), "output redirection");
  stopRequest_ = checked(::eventfd(0, EFD_CLOEXEC), "output redirection");
  savedOutput_ = checked(::fcntl(1, F_DUPFD_CLOEXEC, 3), "save stdout");
  savedError_ = checked(::fcntl(2, F_DUPFD_CLOEXEC, 3), "save stderr");
  terminal_ = std::make_unique<TerminalCopy>(
      checked(::fcntl(savedOutput_, F_DUPFD_CLOEXEC, 3), "terminal copy"));
  checked(::dup2(ends[1], 1), "redirect stdout");
  checked(::dup2(ends[1], 2), "redirect stderr");
  ::close(ends[1]);
  // A pipe would make stdout fully buffered; lines must leave at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  reader_ = std::thread([this] { read(); });
}

OutputRedirect::~OutputRedirect() { finish(); }

void OutputRedirect::finish(std::chrono::milliseconds grace) {
  if (!reader_.joinable()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOutput_, 1);
  ::dup2(savedError_, 2);
  // A child process may still hold the pipe, so the reader is told to stop
  // rather than left waiting for the end of the pipe.
  const std::uint64_t one = 1;
  ::write(stopRequest_, &one, sizeof one);
  reader_.join();
  const std::string rest = assembler_.takeRest();
  if (!rest.empty()) {
    terminal_->write(rest + '\n');
    onLines_({rest});
  }
  terminal_->finish(grace);
  for (int fd : {savedOutput_, savedError_, pipeRead_, stopRequest_}) {
    ::close(fd);
  }
}

void OutputRedirect::read() {
  std::array<char, 65536> chunk;
  bool stopping = false;
  while (true) {
    std::array<pollfd, 2> sources{pollfd{pipeRead_, POLLIN, 0},
                                  pollfd{stopRequest_, POLLIN, 0}};
    if (!stopping && ::poll(sources.data(), sources.size(), -1) < 0) continue;
    stopping = stopping || (sources[1].revents & POLLIN);
    const ssize_t size = ::read(pipeRead_, chunk.data(), chunk.size());
    if (size > 0) {
      std::vector<std::string> lines =
          assembler_.add(std::string_view(chunk.data(), size));
      if (!lines.empty()) {
        terminal_->write(joinLines(lines));
        onLines_(std::move(lines));
      }
      continue;
    }
    if (size < 0 && errno == EINTR) continue;
    // Drained (EAGAIN) or no writer left (0): done once finish asked.
    if (stopping || size == 0) return;
  }
}

}  // namespace pellmora
