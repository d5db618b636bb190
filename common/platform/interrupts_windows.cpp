#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/platform/interrupts.h"
#include "common/platform/terminal.h"

namespace pellmora::platform {
namespace {

HANDLE wakeEvent = nullptr;
std::atomic<int> pendingSignal{0};
std::atomic<bool> signalled{false};
std::atomic<bool> secondEndsAtOnce{true};

constexpr int kStopWatching = 0;  // set by the destructor, not a signal

// Runs on a thread that the system starts for the event. Returning from a
// close, log-off or shut-down event lets the system end the process, so the
// handler waits there; the reaction ends the process meanwhile.
BOOL WINAPI handleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = SIGTERM;
      break;
    default:
      return FALSE;
  }
  if (signalled.exchange(true)) {
    if (secondEndsAtOnce) {
      restoreConsole();
      ExitProcess(exitStatusForSignal(signal));
    }
    return TRUE;
  }
  pendingSignal = signal;
  SetEvent(wakeEvent);
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

int exitStatusForSignal(int signal) { return 128 + signal; }

void waitToBeEnded() {
  for (;;) Sleep(INFINITE);
}

void endBySignal(int signal) {
  std::fflush(nullptr);
  restoreConsole();
  ExitProcess(static_cast<UINT>(exitStatusForSignal(signal)));
}

InterruptWatch::InterruptWatch(std::function<void(int)> onSignal, Second second,
                               bool)
    : onSignal_(std::move(onSignal)) {
  wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wakeEvent == nullptr) {
    throw std::runtime_error(
        "cannot watch for Ctrl-C: " +
        std::system_category().message(static_cast<int>(GetLastError())));
  }
  signalled = false;
  pendingSignal = kStopWatching;
  secondEndsAtOnce = second == Second::EndsAtOnce;
  watcher_ = std::thread([this] {
    WaitForSingleObject(wakeEvent, INFINITE);
    const int signal = pendingSignal;
    if (signal != kStopWatching) onSignal_(signal);
  });
  SetConsoleCtrlHandler(handleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(handleEvent, FALSE);
  pendingSignal = kStopWatching;
  SetEvent(wakeEvent);
  watcher_.join();
  CloseHandle(wakeEvent);
  wakeEvent = nullptr;
}

}  // namespace pellmora::platform
