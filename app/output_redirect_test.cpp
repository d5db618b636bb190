/*
 * Checks the line assembler on its own and the redirection on the real descriptors of the test
 * process. The assembler tests feed chunks and compare lines and rest. In the redirection tests a
 * collector gathers lines from the reader thread, while descriptor 1 may point at a file or an
 * unread pipe; they wait or call finish() before they look, since lines may be under way until
 * then.
 */
#include "app/output_redirect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/line_assembler.h"
#include "app/test_pipe.h"
#include "common/output.h"

namespace pellmora {
namespace {

// The label becomes part of the test's name, so it has to be unique and alphanumeric.
struct AssemblyCase {
  const char* label;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
  std::string rest;
  // GoogleTest finds this by argument-dependent lookup and prints the label instead of the bytes
  // of the struct.
  friend void PrintTo(const AssemblyCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class LineAssembly : public testing::TestWithParam<AssemblyCase> {};

TEST_P(LineAssembly, GivesWholeLinesInOrder) {
  LineAssembler assembler;
  std::vector<std::string> lines;
  for (const std::string& chunk : GetParam().chunks) {
    for (std::string& line : assembler.add(chunk)) lines.push_back(line);
  }
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(assembler.takeRest(), GetParam().rest);
  // Taking the rest must also have cleared it.
  EXPECT_EQ(assembler.takeRest(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineAssembly,
    testing::Values(
        AssemblyCase{"OneLine", {"a\n"}, {"a"}, ""},
        AssemblyCase{"SplitAcrossChunks",
                     {"Stit", "ching", " C1\nne"},
                     {"Stitching C1"},
                     "ne"},
        AssemblyCase{
            "SeveralInOneChunk", {"a\nb\n\nc\n"}, {"a", "b", "", "c"}, ""},
        AssemblyCase{"BreakAloneInAChunk", {"a", "\n", "\n"}, {"a", ""}, ""},
        AssemblyCase{"NoBreakYet", {"50%"}, {}, "50%"}),
    [](const auto& info) { return info.param.label; });

// Collects what the redirection hands on, and lets a test wait for a line.
class Collector {
 public:
  // The handler holds `this` and runs on the reader thread, so the tests declare the collector
  // before the redirection, which then goes first.
  OutputRedirect::LineHandler handler() {
    return [this](std::vector<std::string> lines) {
      std::lock_guard lock(mutex_);
      for (std::string& line : lines) lines_.push_back(std::move(line));
      arrived_.notify_all();
    };
  }
  bool waitFor(const std::string& line) {
    std::unique_lock lock(mutex_);
    // A guard against hanging the suite, not a measure of speed.
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// Stands in for the terminal: descriptor 1 points at `fd` while it lives.
class FakeTerminal {
 public:
  // Takes over `fd` and closes it once descriptor 1 refers to the same file. The flush first sends
  // text still buffered to the old output.
  explicit FakeTerminal(int fd) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~FakeTerminal() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The process id keeps apart test runs going on at the same time.
std::filesystem::path tempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("pellmora_output_" + std::to_string(::getpid()) + "_" + name);
}

TEST(OutputRedirect, LinesOfEveryThreadArriveWholeAndInOrder) {
  const std::filesystem::path terminalFile = tempFile("terminal");
  Collector collector;
  constexpr int kThreads = 4;
  // 4 threads of 500 lines give 2000, the even ones on standard output and the odd ones on
  // standard error.
  constexpr int kLines = 500;
  {
    FakeTerminal terminal(
        ::open(terminalFile.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    OutputRedirect redirect(collector.handler());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        const std::string padding(300, 'x');  // long lines break up easily
        for (int i = 0; i < kLines; ++i) {
          const std::string line =
              "thread " + std::to_string(t) + " line " + std::to_string(i);
          if (i % 2 == 0) {
            printLine(line + " " + padding);
          } else {
            printErrorLine(line + " " + padding);
          }
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
    redirect.finish();
  }
  // next[t] is the index expected next from thread t. Threads may interleave freely, but a lost,
  // repeated or overtaken line breaks its thread's count.
  std::array<int, kThreads> next{};
  const std::string padding(300, 'x');
  for (const std::string& line : collector.lines()) {
    int thread = -1;
    int index = -1;
    char rest[400] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %399s", &thread,
                          &index, rest),
              3)
        << line;
    ASSERT_EQ(rest, padding) << line;
    ASSERT_EQ(index, next[thread]++) << line;
  }
  for (int count : next) EXPECT_EQ(count, kLines);

  std::vector<std::string> copied;
  {
    std::ifstream copy(terminalFile);
    for (std::string line; std::getline(copy, line);) copied.push_back(line);
  }
  // The copy must keep the same interleaving, because one reader thread feeds both.
  EXPECT_EQ(copied, collector.lines());
  std::filesystem::remove(terminalFile);
}

TEST(OutputRedirect, StandardOutputIsLineBuffered) {
  Collector collector;
  OutputRedirect redirect(collector.handler());
  // The check comes before any finish(), so the line break alone must push the text out.
  std::printf("written with printf %d\n", 7);  // no flush
  EXPECT_TRUE(collector.waitFor("written with printf 7"));
}

TEST(OutputRedirect, UnfinishedLastLineArrivesAtFinish) {
  Collector collector;
  OutputRedirect redirect(collector.handler());
  printLine("whole");
  const char partial[] = "partial";
  // The null terminator is left out, which gives 7 bytes without a line break, written past the
  // stdio buffers.
  ASSERT_EQ(::write(2, partial, sizeof partial - 1), 7);
  redirect.finish();
  EXPECT_EQ(collector.lines(), (std::vector<std::string>{"whole", "partial"}));
}

TEST(OutputRedirect, WorksWithoutAnyStandardOutput) {
  Collector collector;
  std::fflush(stdout);
  // Kept so that both descriptors are back before the comparison, whose failure report needs them.
  const int savedOutput = ::dup(1);
  const int savedError = ::dup(2);
  ::close(1);  // as a program started with both closed
  ::close(2);
  {
    OutputRedirect redirect(collector.handler());
    printLine("still shown");
    printErrorLine("and this");
    redirect.finish();
  }
  ::dup2(savedOutput, 1);
  ::dup2(savedError, 2);
  ::close(savedOutput);
  ::close(savedError);
  EXPECT_EQ(collector.lines(),
            (std::vector<std::string>{"still shown", "and this"}));
}

TEST(OutputRedirect, BlockedTerminalStallsNothing) {
  const std::array<int, 2> never_read = testing_support::makePipe();
  Collector collector;
  // Each line has 206 to 210 characters, so over 4 MB in all.
  constexpr int kLines = 20000;  // far more than the pipe holds
  {
    FakeTerminal terminal(never_read[1]);
    OutputRedirect redirect(collector.handler());
    for (int i = 0; i < kLines; ++i) {
      printLine("line " + std::to_string(i) + std::string(200, '.'));
    }
    // No grace, since nobody reads the pipe and a wait for it to drain would gain nothing.
    redirect.finish(std::chrono::milliseconds(0));
  }
  ::close(never_read[0]);
  EXPECT_EQ(collector.lines().size(), static_cast<std::size_t>(kLines));
}

}  // namespace
}  // namespace pellmora
