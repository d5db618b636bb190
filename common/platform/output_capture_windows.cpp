#include "common/platform/output_capture.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

namespace pellmora::platform {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()),
                          std::system_category(), what);
}

HANDLE crtHandle(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool usable(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         reinterpret_cast<intptr_t>(handle) != -2;
}

// A GUI program has no standard output or error: the missing one becomes
// the null device, so that the copy for the terminal goes nowhere. Started
// from a console it has descriptors 1 and 2 without a handle; started from
// Explorer or the Start menu its streams have no descriptor at all (-2), and
// freopen cannot give them one under every C runtime (Wine's refuses such a
// stream): the stream `stream` is bound to descriptor `fd` directly.
void openIfClosed(FILE* stream, int fd) {
  if (!usable(crtHandle(fd))) {
    const int null = _open("NUL", _O_WRONLY | _O_BINARY);
    if (null < 0) fail("open NUL");
    if (null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  // msvcrt's FILE names its descriptor in _file.
  if (_fileno(stream) < 0) stream->_file = fd;
}

// The process's standard handles follow the C runtime's descriptors 1 and
// 2, so that a child process started with them writes into the same place.
void followDescriptors() {
  SetStdHandle(STD_OUTPUT_HANDLE, crtHandle(1));
  SetStdHandle(STD_ERROR_HANDLE, crtHandle(2));
}

HANDLE duplicate(HANDLE handle, bool inheritable) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy,
                       0, inheritable, DUPLICATE_SAME_ACCESS)) {
    fail("output redirection: duplicate handle");
  }
  return copy;
}

// An anonymous pipe has no overlapped reads, which the reader needs to be
// woken by finish; a named pipe of one instance, local only, is the same.
std::wstring uniquePipeName() {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\pellmora-output-" +
         std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

}  // namespace

struct OriginalOutput::Handle {
  HANDLE handle;
  std::atomic<HANDLE> writer{nullptr};  // the thread inside WriteFile
  std::atomic<bool> interrupted{false};
};

OriginalOutput::OriginalOutput(std::unique_ptr<Handle> handle)
    : handle_(std::move(handle)) {}

OriginalOutput::~OriginalOutput() { CloseHandle(handle_->handle); }

// WriteFile cannot wait with a time limit on a pipe or console; a write
// that has waited too long is cancelled by interrupt() instead.
bool OriginalOutput::write(std::string_view text,
                           const std::function<bool()>& giveUp) {
  HANDLE self = duplicate(GetCurrentThread(), false);
  handle_->writer = self;
  bool ok = true;
  std::size_t done = 0;
  while (done < text.size() && !handle_->interrupted && !giveUp()) {
    const DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 16));
    DWORD written = 0;
    if (!WriteFile(handle_->handle, text.data() + done, size, &written,
                   nullptr)) {
      ok = GetLastError() == ERROR_OPERATION_ABORTED;
      break;
    }
    done += written;
  }
  handle_->writer = nullptr;
  CloseHandle(self);
  return ok;
}

void OriginalOutput::interrupt() {
  handle_->interrupted = true;
  if (HANDLE writer = handle_->writer) CancelSynchronousIo(writer);
}

struct OutputCapture::State {
  ChunkHandler onChunk;
  int savedOutput = -1;
  int savedError = -1;
  HANDLE savedOutputHandle = nullptr;
  HANDLE savedErrorHandle = nullptr;
  HANDLE pipeRead = nullptr;
  HANDLE readDone = nullptr;     // event of the overlapped read
  HANDLE stopRequest = nullptr;  // event that wakes the reader for finish
  std::thread reader;

  void read() {
    std::array<char, 65536> chunk;
    OVERLAPPED pending{};
    pending.hEvent = readDone;
    bool stopping = false;
    while (true) {
      DWORD size = 0;
      ResetEvent(readDone);
      if (!ReadFile(pipeRead, chunk.data(), chunk.size(), nullptr, &pending)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return;  // no writer left
        if (error != ERROR_IO_PENDING) return;
        if (stopping) {
          // Drained: what is still to come belongs to no one.
          CancelIoEx(pipeRead, &pending);
        } else {
          const std::array<HANDLE, 2> events{readDone, stopRequest};
          if (WaitForMultipleObjects(2, events.data(), FALSE, INFINITE) ==
              WAIT_OBJECT_0 + 1) {
            stopping = true;
            CancelIoEx(pipeRead, &pending);
          }
        }
      }
      const bool read = GetOverlappedResult(pipeRead, &pending, &size, TRUE);
      if (size > 0) onChunk(std::string_view(chunk.data(), size));
      if (!read && GetLastError() != ERROR_OPERATION_ABORTED) return;
      if (stopping && size == 0) return;
    }
  }
};

OutputCapture::OutputCapture() : state_(std::make_unique<State>()) {
  State& s = *state_;
  std::fflush(stdout);
  std::fflush(stderr);
  openIfClosed(stdout, 1);
  openIfClosed(stderr, 2);
  const std::wstring name = uniquePipeName();
  s.pipeRead = CreateNamedPipeW(
      name.c_str(),
      PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
          PIPE_REJECT_REMOTE_CLIENTS,
      1, 1 << 16, 1 << 16, 0, nullptr);
  if (s.pipeRead == INVALID_HANDLE_VALUE) fail("output redirection: pipe");
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE pipeWrite = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited,
                                 OPEN_EXISTING, 0, nullptr);
  if (pipeWrite == INVALID_HANDLE_VALUE) fail("output redirection: pipe");
  s.readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s.stopRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s.readDone || !s.stopRequest) fail("output redirection: event");
  s.savedOutputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  s.savedErrorHandle = GetStdHandle(STD_ERROR_HANDLE);
  s.savedOutput = _dup(1);
  s.savedError = _dup(2);
  const int writeEnd = _open_osfhandle(reinterpret_cast<intptr_t>(pipeWrite),
                                       _O_WRONLY | _O_BINARY);
  if (writeEnd < 0 || s.savedOutput < 0 || s.savedError < 0) {
    fail("output redirection: descriptors");
  }
  // _dup2 gives descriptors 1 and 2 handles of their own, made inheritable
  // like the one they are copied from.
  _dup2(writeEnd, 1);
  _dup2(writeEnd, 2);
  _close(writeEnd);
  followDescriptors();
  // The C runtime here buffers a line-buffered stream fully; an unbuffered
  // one still writes each printf or fwrite in one piece.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void OutputCapture::start(ChunkHandler onChunk) {
  State& s = *state_;
  s.onChunk = std::move(onChunk);
  s.reader = std::thread([&s] { s.read(); });
}

OutputCapture::~OutputCapture() { finish(); }

std::unique_ptr<OriginalOutput> OutputCapture::originalOutput() const {
  auto handle = std::make_unique<OriginalOutput::Handle>();
  handle->handle = duplicate(crtHandle(state_->savedOutput), false);
  return std::make_unique<OriginalOutput>(std::move(handle));
}

void OutputCapture::finish() {
  State& s = *state_;
  if (!s.reader.joinable()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  _dup2(s.savedOutput, 1);
  _dup2(s.savedError, 2);
  SetStdHandle(STD_OUTPUT_HANDLE, s.savedOutputHandle);
  SetStdHandle(STD_ERROR_HANDLE, s.savedErrorHandle);
  SetEvent(s.stopRequest);
  s.reader.join();
  _close(s.savedOutput);
  _close(s.savedError);
  for (HANDLE handle : {s.pipeRead, s.readDone, s.stopRequest}) {
    CloseHandle(handle);
  }
}

}  // namespace pellmora::platform
