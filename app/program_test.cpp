// The pellmora program itself, started as a user would start it, on the
// test's display: how it ends, and what it shows when it cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/gui_testing/x11_windows.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::askWindowToClose;
using testing_support::waitForWindow;
using testing_support::windowShown;

pid_t spawn(const std::vector<std::string>& words, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& word : words)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t child = -1;
  const int failed =
      posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : child;
}

int exitStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("pellmora_program_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(Program, EndsAsTheUserAsks) {
  const RunCase& run = GetParam();
  if (run.withConfig) {
    std::ofstream(folder_ / "config.ini")
        << "[General]\nBrowsePath = " << folder_.string()
        << "\n[Processing]\nCoreCount = 1\n";
  }
  const char* program = std::getenv("PELLMORA_PROGRAM");
  ASSERT_NE(program, nullptr);
  const fs::path terminal = folder_ / "terminal.txt";
  const fs::path start = fs::current_path();
  fs::current_path(folder_);
  const pid_t pellmora = spawn({program}, terminal);
  fs::current_path(start);
  ASSERT_GT(pellmora, 0);

  const unsigned long window = waitForWindow(run.windowToEnd);
  ASSERT_NE(window, 0u) << run.windowToEnd << " never showed";
  EXPECT_EQ(windowShown("Pellmora"), run.withConfig);
  if (run.ending.empty()) {
    ASSERT_TRUE(askWindowToClose(run.windowToEnd));
  } else {
    std::vector<std::string> words{"xdotool", "windowfocus", "--sync",
                                   std::to_string(window)};
    words.insert(words.end(), run.ending.begin(), run.ending.end());
    ASSERT_EQ(exitStatus(spawn(words, {})), 0);
  }
  EXPECT_EQ(exitStatus(pellmora), run.status);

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

}  // namespace
}  // namespace pellmora
