// The console's code page, switched to UTF-8 for a program that prints to
// a console and set back afterwards; left alone without a console.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/platform/terminal.h"

namespace pellmora::platform {
namespace {

// The standard output and error of the process, given to a console: its
// own, or the one it runs in (a test runs with its output in pipes). The
// console's code page is as before when it goes.
class OwnConsole {
 public:
  OwnConsole()
      : output_(GetStdHandle(STD_OUTPUT_HANDLE)),
        error_(GetStdHandle(STD_ERROR_HANDLE)),
        allocated_(AllocConsole() != 0) {
    console_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (console_ == INVALID_HANDLE_VALUE) return;
    codePage_ = GetConsoleOutputCP();
    SetStdHandle(STD_OUTPUT_HANDLE, console_);
    SetStdHandle(STD_ERROR_HANDLE, console_);
  }
  ~OwnConsole() {
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetStdHandle(STD_ERROR_HANDLE, error_);
    if (console_ != INVALID_HANDLE_VALUE) {
      SetConsoleOutputCP(codePage_);
      CloseHandle(console_);
    }
    if (allocated_) FreeConsole();
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool made() const { return console_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE output_;
  HANDLE error_;
  bool allocated_;
  HANDLE console_ = INVALID_HANDLE_VALUE;
  UINT codePage_ = 0;
};

TEST(ConsoleCodePage, IsUtf8WhilePrintingAndAsBeforeAfterwards) {
  const OwnConsole console;
  if (!console.made()) GTEST_SKIP() << "no console to be had here";
  ASSERT_TRUE(SetConsoleOutputCP(850));
  printUtf8ToTheConsole();
  EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  restoreConsole();
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
}

TEST(ConsoleCodePage, IsLeftAloneWhenTheOutputGoesElsewhere) {
  const OwnConsole console;
  if (!console.made()) GTEST_SKIP() << "no console to be had here";
  ASSERT_TRUE(SetConsoleOutputCP(850));
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, null);
  SetStdHandle(STD_ERROR_HANDLE, null);
  printUtf8ToTheConsole();
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  SetStdHandle(STD_ERROR_HANDLE, output);
  CloseHandle(null);
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
  restoreConsole();
}

}  // namespace
}  // namespace pellmora::platform
