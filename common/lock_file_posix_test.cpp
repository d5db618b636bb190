// Processes that have ended or are held, by fork and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/lock_file.h"
#include "common/platform/process.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

std::string thisHost() { return platform::hostName(); }

std::int64_t secondsAgo(std::int64_t seconds) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() -
         seconds;
}

// A process number no process has: a child that ended and was reaped.
std::int64_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A child process that waits to be killed.
pid_t pausedChild() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

// Locks `core` on another thread while `holder` holds its lock file, kills
// `holder` once the run has printed its first line, and returns the lines
// printed; `whileLocked` runs while the run holds the lock.
std::vector<std::string> linesOfARunEndingHolder(
    const std::string& core, pid_t holder,
    const std::function<void()>& whileLocked = {}) {
  std::promise<void> printed;
  auto run = std::async(std::launch::async, [&] {
    std::vector<std::string> lines;
    const FolderLockFile lock(
        core,
        [&](const std::string& line) {
          lines.push_back(line);
          if (lines.size() == 1) printed.set_value();
        },
        false);
    if (whileLocked) whileLocked();
    return lines;
  });
  printed.get_future().wait();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  return run.get();
}

// A case: the lock file another run left ("" for none), whether the run
// forces, and how the run goes on. "@" stands for the core folder.
struct PlantedCase {
  const char* label;
  std::function<std::string()> planted;
  bool force;
  std::string printed;  // the printed line's beginning; "" for none
  std::string refusal;  // the refusal's beginning; "" when the run locks
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.label; }

std::string placed(std::string text, const std::string& core) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
    text.replace(at, 1, core);
  }
  return text;
}

class PlantedLockFile : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLockFile, IsTakenOverWaitedForOrReported) {
  const TemporaryFolder folder;
  const std::string core = folder.path().string();
  const fs::path lockFile = folder / kLockFileName;
  const std::string planted = GetParam().planted();
  if (!planted.empty()) std::ofstream(lockFile, std::ios::binary) << planted;
  std::vector<std::string> lines;
  const OutputSink print = [&](const std::string& line) {
    lines.push_back(line);
  };
  const std::string refusal = placed(GetParam().refusal, core);
  if (!refusal.empty()) {
    try {
      const FolderLockFile lock(core, print, GetParam().force);
      ADD_FAILURE() << "locked";
    } catch (const FolderLockedElsewhere& error) {
      EXPECT_EQ(std::string(error.what()).rfind(refusal, 0), 0u)
          << error.what();
    }
    EXPECT_EQ(readText(lockFile), planted);
    return;
  }
  {
    const FolderLockFile lock(core, print, GetParam().force);
    const std::optional<LockHolder> holder = lockHolderOf(readText(lockFile));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->host, thisHost());
    EXPECT_EQ(holder->process, ::getpid());
  }
  EXPECT_FALSE(fs::exists(lockFile));
  const std::string printed = placed(GetParam().printed, core);
  if (printed.empty()) {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(printed, 0), 0u) << lines[0];
  }
}

std::string otherHostsLock() {
  return lockFileText({"lab-pc-7", 4242, secondsAgo(12 * 60 + 5)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLockFile,
    testing::Values(
        PlantedCase{"None", [] { return ""; }, false, "", ""},
        PlantedCase{
            "StaleOfThisHost",
            [] {
              return lockFileText({thisHost(), endedProcess(), secondsAgo(60)});
            },
            false, "Took over the lock of @ from process ", ""},
        PlantedCase{"OtherHost", otherHostsLock, false, "",
                    "@ is being stitched by process 4242 on host lab-pc-7 "
                    "since "},
        PlantedCase{"OtherHostForced", otherHostsLock, true,
                    "Took over the lock of @ from process 4242 on host "
                    "lab-pc-7 (since ",
                    ""},
        PlantedCase{"Unreadable", [] { return "pellmora lock\nhost"; }, false,
                    "",
                    "@ is locked by a lock file that cannot be read: "
                    "@/.pellmora.lock"}),
    [](const auto& info) { return info.param.label; });

// A running process of this host holds the lock file: the run waits,
// saying so once, and locks when that process has ended.
TEST(PlantedLockFile, OfARunningProcessOfThisHostIsWaitedFor) {
  const TemporaryFolder folder;
  const std::string core = folder.path().string();
  const pid_t holder = pausedChild();
  std::ofstream(folder / kLockFileName)
      << lockFileText({thisHost(), holder, secondsAgo(5)});
  std::int64_t locker = 0;
  const std::vector<std::string> lines =
      linesOfARunEndingHolder(core, holder, [&] {
        locker = lockHolderOf(readText(folder / kLockFileName))->process;
      });
  EXPECT_EQ(lines.at(0), "Waiting for another run on " + core + " to finish");
  EXPECT_EQ(locker, ::getpid());
}

// A lock file of this host naming a running process: the run waits while
// that process is the one that wrote it, and takes the lock over at once
// when the process got the number later (it started at another time).
struct NumberInUseCase {
  const char* label;
  std::int64_t startShift;  // added to the process's start in the lock file
  std::string firstLine;
};

void PrintTo(const NumberInUseCase& c, std::ostream* os) { *os << c.label; }

class LockOfANumberInUse : public testing::TestWithParam<NumberInUseCase> {};

TEST_P(LockOfANumberInUse, IsWaitedForOnlyWhileItsWriterRuns) {
  const TemporaryFolder folder;
  const std::string core = folder.path().string();
  const pid_t process = pausedChild();
  const std::optional<std::int64_t> started =
      platform::processStartTime(process);
  ASSERT_TRUE(started);
  std::ofstream(folder / kLockFileName) << lockFileText(
      {thisHost(), process, secondsAgo(5), *started + GetParam().startShift});
  const std::vector<std::string> lines = linesOfARunEndingHolder(core, process);
  EXPECT_EQ(lines.at(0).rfind(placed(GetParam().firstLine, core), 0), 0u)
      << lines.at(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockOfANumberInUse,
    testing::Values(NumberInUseCase{"ByItsWriter", 0,
                                    "Waiting for another run on @"},
                    NumberInUseCase{"ByALaterProcess", -1,
                                    "Took over the lock of @ from process "}),
    [](const auto& info) { return info.param.label; });

// A lock file that is there but cannot be read: the run refuses the folder,
// naming the file and the system's reason, instead of trying it forever.
struct UnreadableCase {
  const char* label;
  std::function<void(const fs::path& lockFile)> plant;
  std::string reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }

class LockFileThatCannotBeRead : public testing::TestWithParam<UnreadableCase> {
};

TEST_P(LockFileThatCannotBeRead, IsRefusedWithTheReason) {
  if (std::string(GetParam().label) == "NoPermission" && ::geteuid() == 0) {
    GTEST_SKIP() << "root reads any file";
  }
  const TemporaryFolder folder;
  const std::string core = folder.path().string();
  const fs::path lockFile = folder / kLockFileName;
  GetParam().plant(lockFile);
  const std::string expected = "cannot read the lock file " +
                               lockFile.string() + ": " + GetParam().reason;
  try {
    const FolderLockFile lock(
        core, [](const std::string&) {}, false);
    ADD_FAILURE() << "locked";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), expected);
  }
  EXPECT_EQ(foreignLock(core), expected);
  EXPECT_NE(fs::symlink_status(lockFile).type(), fs::file_type::not_found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFileThatCannotBeRead,
    testing::Values(UnreadableCase{"NoPermission",
                                   [](const fs::path& lockFile) {
                                     std::ofstream(lockFile)
                                         << "pellmora lock\n";
                                     fs::permissions(lockFile, fs::perms::none);
                                   },
                                   "Permission denied"},
                    UnreadableCase{"LinkToItself",
                                   [](const fs::path& lockFile) {
                                     fs::create_symlink(lockFile.filename(),
                                                        lockFile);
                                   },
                                   "Too many levels of symbolic links"},
                    UnreadableCase{"Folder",
                                   [](const fs::path& lockFile) {
                                     fs::create_directory(lockFile);
                                   },
                                   "Is a directory"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
