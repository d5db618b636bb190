/*
 * Asks the console API about the handle behind each standard stream; a handle that GetConsoleMode
 * refuses is no console. The code page found before the switch to UTF-8 is kept in one atomic,
 * which printing sets and restoring empties.
 */
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "common/platform/terminal.h"

namespace pellmora::platform {
namespace {

HANDLE handleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE
                                                       : STD_ERROR_HANDLE);
}

// The console's output code page before printUtf8ToTheConsole; 0 while it
// is as it was.
std::atomic<UINT> codePageBefore{0};

bool isConsole(StandardStream stream) {
  DWORD mode = 0;
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

}  // namespace

bool isTerminal(StandardStream stream) {
  const HANDLE handle = handleOf(stream);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  // The progress bar erases its line with ANSI sequences.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::size_t terminalWidth(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (!GetConsoleScreenBufferInfo(handleOf(stream), &information)) return 0;
  // Both edges belong to the window: columns 0 to 79 give 79 - 0 + 1 = 80.
  const int width = information.srWindow.Right - information.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

void printUtf8ToTheConsole() {
  if (!isConsole(StandardStream::Output) && !isConsole(StandardStream::Error)) {
    return;
  }
  const UINT before = GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  // Registered only when no earlier code page is held, so that the console is set back on a normal
  // exit.
  if (codePageBefore.exchange(before) == 0) std::atexit(restoreConsole);
}

void restoreConsole() {
  // Taking the value leaves 0, so a second call, such as the exit handler after an explicit
  // restore, changes nothing.
  if (const UINT before = codePageBefore.exchange(0)) {
    SetConsoleOutputCP(before);
  }
}

}  // namespace pellmora::platform
