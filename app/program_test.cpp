// The pellmora program itself, started as a user would start it, on the
// test's display: how it ends, and what it shows when it cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/gui_testing/x11_windows.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::askWindowToClose;
using testing_support::waitForWindow;
using testing_support::waitUntilClosed;
using testing_support::windowShown;

// Runs xdotool with `words` and waits for it.
void xdotool(std::vector<std::string> words) {
  words.insert(words.begin(), "xdotool");
  ASSERT_EQ(ChildProcess(words).wait(), 0);
}

// Starts the program in `folder`, its standard output and error both in the
// file `output` there.
class ProgramRun {
 public:
  ProgramRun(const fs::path& folder, const fs::path& output)
      : output_(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       0600)),
        child_({std::getenv("PELLMORA_PROGRAM")},
               ChildProcess::Setup{folder, output_, output_}) {}
  ~ProgramRun() { ::close(output_); }

  // The exit status; -1 when it has not ended within 30 seconds (it is
  // killed then).
  int exitStatusWithin() {
    return child_.waitWithin(std::chrono::seconds(30)).value_or(-1);
  }

 private:
  int output_;
  ChildProcess child_;
};

// The process id that a program writes into the FIFO `fifo`, waiting for
// the writer on the FIFO itself; 0 when none comes within 30 seconds.
pid_t readPid(const fs::path& fifo) {
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  pollfd written{reader, POLLIN, 0};
  std::string text;
  char buffer[32];
  while (text.find('\n') == std::string::npos &&
         ::poll(&written, 1, 30000) > 0) {
    const ssize_t size = ::read(reader, buffer, sizeof buffer);
    if (size <= 0) break;
    text.append(buffer, size);
  }
  ::close(reader);
  return text.empty() ? 0 : std::stoi(text);
}

struct RunCase {
  const char* label;
  bool withConfig;
  const char* windowToEnd;          // waited for, then ended as below
  std::vector<std::string> ending;  // xdotool words; empty: the close box
  int status;
  std::string written;  // what the terminal copy shows
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }
};

class Program : public testing::TestWithParam<RunCase> {
 protected:
  TemporaryFolder temporary_;
  const fs::path folder_ = temporary_.path();
};

TEST_P(Program, EndsAsTheUserAsks) {
  const RunCase& run = GetParam();
  if (run.withConfig) {
    std::ofstream(folder_ / "config.ini")
        << "[General]\nBrowsePath = " << folder_.string()
        << "\n[Processing]\nCoreCount = 1\n";
  }
  ASSERT_NE(std::getenv("PELLMORA_PROGRAM"), nullptr);
  const fs::path terminal = folder_ / "terminal.txt";
  ProgramRun pellmora(folder_, terminal);

  const unsigned long window = waitForWindow(run.windowToEnd);
  ASSERT_NE(window, 0u) << run.windowToEnd << " never showed";
  EXPECT_EQ(windowShown("Pellmora"), run.withConfig);
  if (run.ending.empty()) {
    ASSERT_TRUE(askWindowToClose(run.windowToEnd));
  } else {
    std::vector<std::string> words{"windowfocus", "--sync",
                                   std::to_string(window)};
    words.insert(words.end(), run.ending.begin(), run.ending.end());
    xdotool(words);
  }
  EXPECT_EQ(pellmora.exitStatusWithin(), run.status);

  std::ifstream copy(terminal);
  std::stringstream written;
  written << copy.rdbuf();
  // Qt may warn about XDG_RUNTIME_DIR before the redirection is on.
  std::string lines;
  for (std::string line; std::getline(written, line);) {
    if (line.rfind("QStandardPaths", 0) != 0) lines += line + "\n";
  }
  EXPECT_EQ(lines.substr(0, run.written.size()), run.written);
  if (run.status == 0) {
    EXPECT_EQ(lines, run.written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Program,
    testing::Values(RunCase{"ExitFromTheMenu",
                            true,
                            "Pellmora",
                            {"key", "alt+x"},
                            0,
                            "Exiting.\n"},
                    RunCase{"CloseBox", true, "Pellmora", {}, 0, ""},
                    RunCase{"WithoutConfiguration",
                            false,
                            "Pellmora output",
                            {},
                            1,
                            "Pellmora cannot start: config.ini"}),
    [](const auto& info) { return info.param.label; });

// A user who closes the window while the stack stage waits for the outside
// stacking program: the program ends at once, and the stacking program
// goes on. The user's steps are clicks and keys on the real windows.
TEST(ProgramWithBusyWorker, EndsWithoutWaitingForTheStage) {
  const TemporaryFolder temporary;
  const fs::path folder = temporary.path();
  fs::create_directories(folder / "cores" / "C1" / "S1");
  const fs::path started = folder / "started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  std::ofstream(folder / "stacker.sh")
      << "echo $$ > '" << started.string() << "'\nexec sleep 120\n";
  std::ofstream(folder / "template.xml") << "<stack/>\n";
  std::ofstream(folder / "config.ini")
      << "[General]\nBrowsePath = " << (folder / "cores").string()
      << "\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n[Zerene]\n"
      << "TemplateFile = " << (folder / "template.xml").string()
      << "\nLaunchPath = /bin/sh " << (folder / "stacker.sh").string() << "\n";

  ProgramRun pellmora(folder, folder / "terminal.txt");
  const std::string window = std::to_string(waitForWindow("Pellmora"));
  ASSERT_NE(window, "0");

  // The list box is the largest target; "+" is two Tab stops before it.
  xdotool({"mousemove", "--window", window, "209", "135", "click", "1", "key",
           "shift+Tab", "shift+Tab", "space"});
  const std::string chooser = std::to_string(waitForWindow("Find Directory"));
  ASSERT_NE(chooser, "0");
  xdotool({"windowfocus", "--sync", chooser, "type", "C1"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitUntilClosed("Find Directory"));
  // "Start Processing" is four Tab stops after the list box. The window may
  // still be disabled for a moment after the chooser's window has gone; the
  // press has worked once its printed lines open the output window.
  bool pressed = false;
  for (int attempt = 0; attempt < 20 && !pressed; ++attempt) {
    xdotool({"mousemove", "--window", window, "209", "135", "click", "1", "key",
             "Tab", "Tab", "Tab", "Tab", "space"});
    pressed = waitForWindow("Pellmora output", std::chrono::seconds(1)) != 0;
  }
  ASSERT_TRUE(pressed) << "Start Processing never printed";

  const pid_t stacker = readPid(started);
  ASSERT_GT(stacker, 0) << "the stacking program never started; printed:\n"
                        << std::ifstream(folder / "terminal.txt").rdbuf();
  ASSERT_TRUE(askWindowToClose("Pellmora"));
  EXPECT_EQ(pellmora.exitStatusWithin(), 0)
      << "the program waited for the stage";
  EXPECT_EQ(::kill(stacker, 0), 0) << "the stacking program was stopped";
  ::kill(stacker, SIGTERM);
}

}  // namespace
}  // namespace pellmora
