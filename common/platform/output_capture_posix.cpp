#include "common/platform/output_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

namespace pellmora::platform {
namespace {

int checked(int result, const char* what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
  return result;
}

// A program started without standard output or error (closed descriptors)
// still captures: the missing one becomes /dev/null.
void openIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1) return;
  const int null = checked(::open("/dev/null", O_WRONLY), "open /dev/null");
  if (null != fd) {
    checked(::dup2(null, fd), "open /dev/null");
    ::close(null);
  }
}

// An output that has gone away (a closed pipe) must not end the program
// through SIGPIPE: with the signal blocked in the writer, write reports EPIPE.
void blockBrokenPipeSignal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

struct OriginalOutput::Handle {
  int fd;
};

OriginalOutput::OriginalOutput(std::unique_ptr<Handle> handle)
    : handle_(std::move(handle)) {}

OriginalOutput::~OriginalOutput() { ::close(handle_->fd); }

bool OriginalOutput::write(std::string_view text,
                           const std::function<bool()>& giveUp) {
  blockBrokenPipeSignal();
  std::size_t done = 0;
  while (done < text.size()) {
    pollfd target{handle_->fd, POLLOUT, 0};
    const int ready = ::poll(&target, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (giveUp()) return true;
      continue;
    }
    if (target.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    // Up to PIPE_BUF bytes fit whenever a pipe reports POLLOUT.
    const std::size_t size =
        std::min<std::size_t>(text.size() - done, PIPE_BUF);
    const ssize_t written = ::write(handle_->fd, text.data() + done, size);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The writer waits at most 100 ms at a time and then asks giveUp.
void OriginalOutput::interrupt() {}

struct OutputCapture::State {
  ChunkHandler onChunk;
  int savedOutput = -1;
  int savedError = -1;
  int pipeRead = -1;
  int stopRequest = -1;  // eventfd that wakes the reader for finish
  std::thread reader;

  void read() {
    std::array<char, 65536> chunk;
    bool stopping = false;
    while (true) {
      std::array<pollfd, 2> sources{pollfd{pipeRead, POLLIN, 0},
                                    pollfd{stopRequest, POLLIN, 0}};
      if (!stopping && ::poll(sources.data(), sources.size(), -1) < 0) continue;
      stopping = stopping || (sources[1].revents & POLLIN);
      const ssize_t size = ::read(pipeRead, chunk.data(), chunk.size());
      if (size > 0) {
        onChunk(std::string_view(chunk.data(), size));
        continue;
      }
      if (size < 0 && errno == EINTR) continue;
      // Drained (EAGAIN) or no writer left (0): done once finish asked.
      if (stopping || size == 0) return;
    }
  }
};

OutputCapture::OutputCapture() : state_(std::make_unique<State>()) {
  State& s = *state_;
  std::fflush(stdout);
  std::fflush(stderr);
  openIfClosed(1);
  openIfClosed(2);
  std::array<int, 2> ends{};
  checked(::pipe2(ends.data(), O_CLOEXEC), "output redirection: pipe");
  s.pipeRead = ends[0];
  checked(::fcntl(s.pipeRead, F_SETFL, O_NONBLOCK), "output redirection");
  s.stopRequest = checked(::eventfd(0, EFD_CLOEXEC), "output redirection");
  s.savedOutput = checked(::fcntl(1, F_DUPFD_CLOEXEC, 3), "save stdout");
  s.savedError = checked(::fcntl(2, F_DUPFD_CLOEXEC, 3), "save stderr");
  checked(::dup2(ends[1], 1), "redirect stdout");
  checked(::dup2(ends[1], 2), "redirect stderr");
  ::close(ends[1]);
  // A pipe would make stdout fully buffered; lines must leave at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

void OutputCapture::start(ChunkHandler onChunk) {
  State& s = *state_;
  s.onChunk = std::move(onChunk);
  s.reader = std::thread([&s] { s.read(); });
}

OutputCapture::~OutputCapture() { finish(); }

std::unique_ptr<OriginalOutput> OutputCapture::originalOutput() const {
  const int fd =
      checked(::fcntl(state_->savedOutput, F_DUPFD_CLOEXEC, 3), "terminal copy");
  return std::make_unique<OriginalOutput>(
      std::make_unique<OriginalOutput::Handle>(OriginalOutput::Handle{fd}));
}

void OutputCapture::finish() {
  State& s = *state_;
  if (!s.reader.joinable()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(s.savedOutput, 1);
  ::dup2(s.savedError, 2);
  // A child process may still hold the pipe, so the reader is told to stop
  // rather than left waiting for the end of the pipe.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      ::write(s.stopRequest, &one, sizeof one);
  s.reader.join();
  for (int fd : {s.savedOutput, s.savedError, s.pipeRead, s.stopRequest}) {
    ::close(fd);
  }
}

}  // namespace pellmora::platform
