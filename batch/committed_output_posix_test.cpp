// A recorder loaded with LD_PRELOAD, a FIFO and POSIX child processes.
// How pellmora-batch puts its outputs in place, seen from outside: a
// recorder loaded into the real executable lists its fsync and rename calls,
// and can hold the run while an output is still under its temporary name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/child_process.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The recorder's environment for the children started while it lives.
class RecorderEnvironment {
 public:
  explicit RecorderEnvironment(
      const std::vector<std::pair<std::string, std::string>>& variables) {
    variables_.emplace_back("LD_PRELOAD", PELLMORA_FILE_SYNC_RECORDER);
    variables_.insert(variables_.end(), variables.begin(), variables.end());
    for (const auto& [name, value] : variables_) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~RecorderEnvironment() {
    for (const auto& variable : variables_) {
      ::unsetenv(variable.first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

class CommittedOutput : public testing::Test {
 protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's runtime must be loaded first";
#endif
    std::ofstream(root_ / "config.ini")
        << "[General]\nBrowsePath = .\nArchivePath = archive\n"
           "[Processing]\nCoreCount = 2\n";
    fs::create_directories(root_ / "archive");
    const ProcessResult core =
        runProcess({PELLMORA_TEST_CORE, (root_ / "C1").string(), "2"});
    ASSERT_EQ(core.status, 0) << core.output;
  }

  // Paths as the recorder gives them: through the folders' real paths.
  fs::path real(const fs::path& relative) const {
    return fs::canonical(root_) / relative;
  }

  TemporaryFolder folder_;
  const fs::path root_ = folder_.path();
};

struct Event {
  std::string call;  // "fsync" or "rename"
  std::string path;  // the file flushed or renamed
  std::string to;    // for a rename, the new name
};

std::vector<Event> eventsOf(const std::string& log) {
  std::vector<Event> events;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    Event event;
    words >> event.call >> event.path >> event.to;
    events.push_back(event);
  }
  return events;
}

// Where the first event at or after `from` for which `is` holds is, or
// events.size().
template <typename Predicate>
std::size_t find(const std::vector<Event>& events, std::size_t from,
                 Predicate is) {
  while (from < events.size() && !is(events[from])) ++from;
  return from;
}

struct OutputCase {
  const char* label;
  std::string output;  // relative to the run's folder
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.label; }
};

class DurableOutput : public CommittedOutput,
                      public testing::WithParamInterface<OutputCase> {};

// Each output is written under a temporary name, flushed to disk, renamed
// and then its folder flushed, so that after a power cut the name holds the
// whole new file or the whole old one. The run makes all five outputs.
TEST_P(DurableOutput, IsFlushedRenamedAndItsFolderFlushedInThatOrder) {
  const fs::path log = root_ / "calls.log";
  ProcessResult result;
  {
    const RecorderEnvironment environment({{"PELLMORA_SYNC_LOG", log}});
    result = runProcess(
        {PELLMORA_BATCH_EXECUTABLE, "--archive", "--qc", "--report", "run.json",
         "C1"},
        root_);
  }
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<Event> events = eventsOf(readText(log));
  const fs::path output = real(GetParam().output);

  const std::size_t renamed = find(events, 0, [&](const Event& event) {
    return event.call == "rename" && event.to == output;
  });
  ASSERT_LT(renamed, events.size()) << "no rename to " << output;
  const std::string temporary = events[renamed].path;
  EXPECT_EQ(fs::path(temporary).parent_path(), output.parent_path());
  EXPECT_TRUE(fs::path(temporary).filename().string().ends_with(".tmp"))
      << temporary;
  const std::size_t flushed = find(events, 0, [&](const Event& event) {
    return event.call == "fsync" && event.path == temporary;
  });
  EXPECT_LT(flushed, renamed) << temporary << " not flushed before its rename";
  // At once: a later flush of that folder may belong to another file's
  // commit. Outputs are committed one at a time, so nothing comes between.
  const bool folderFlushed = renamed + 1 < events.size() &&
                             events[renamed + 1].call == "fsync" &&
                             events[renamed + 1].path == output.parent_path();
  EXPECT_TRUE(folderFlushed)
      << output.parent_path() << " not flushed after the rename";
}

INSTANTIATE_TEST_SUITE_P(Outputs, DurableOutput,
                         testing::Values(OutputCase{"Image", "C1/C1.tiff"},
                                         OutputCase{"Log", "C1/C1_log.txt"},
                                         OutputCase{"QcPicture",
                                                    "C1/C1_qc.png"},
                                         OutputCase{"Archive",
                                                    "archive/C1.zip"},
                                         OutputCase{"Report", "run.json"}),
                         [](const auto& info) { return info.param.label; });

// The disk fills while the QC picture is written: the older picture stays,
// no temporary file is left, and the folder has failed, with the reason.
TEST_F(CommittedOutput, AQcPictureThatCannotBeWrittenFailsItsFolder) {
  std::ofstream(root_ / "C1" / "C1_qc.png") << "an earlier run's picture";
  ProcessResult result;
  {
    const RecorderEnvironment environment(
        {{"PELLMORA_SYNC_FAIL", std::string("/.C1_qc.png.")}});
    result = runProcess(
        {PELLMORA_BATCH_EXECUTABLE, "--qc", "--report", "run.json", "C1"},
        root_);
  }
  EXPECT_EQ(result.status, 1) << result.output;
  const std::string reason =
      "cannot write QC picture C1/C1_qc.png: cannot write ";
  EXPECT_NE(result.output.find("C1: Stitch failed: " + reason),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find(": No space left on device"), std::string::npos)
      << result.output;
  const std::string report = readText(root_ / "run.json");
  EXPECT_NE(report.find("\"status\": \"failed\""), std::string::npos);
  EXPECT_NE(report.find(reason), std::string::npos) << report;
  EXPECT_EQ(readText(root_ / "C1" / "C1_qc.png"), "an earlier run's picture");
  for (const auto& entry : fs::directory_iterator(root_ / "C1")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << entry.path();
  }
}

struct InterruptCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string held;     // part of the temporary name the run is held at
  std::string earlier;  // the earlier output, relative to the run's folder
  friend void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class InterruptedWrite : public CommittedOutput,
                         public testing::WithParamInterface<InterruptCase> {};

// SIGTERM arrives while the output is complete under its temporary name
// but not yet renamed: the temporary files and the lock file go, the
// earlier output stays.
TEST_P(InterruptedWrite, LeavesNoTemporaryFileAndKeepsTheEarlierOutput) {
  const InterruptCase& c = GetParam();
  const fs::path announce = root_ / "held";
  ASSERT_EQ(::mkfifo(announce.c_str(), 0600), 0);
  std::ofstream(root_ / c.earlier) << "an earlier run's output";
  // Opened before the run starts, so that neither side waits for the other.
  const int held = ::open(announce.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);

  std::optional<ChildProcess> run;
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    const RecorderEnvironment environment(
        {{"PELLMORA_SYNC_HOLD", c.held}, {"PELLMORA_SYNC_ANNOUNCE", announce}});
    std::vector<std::string> arguments{PELLMORA_BATCH_EXECUTABLE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    run.emplace(arguments, ChildProcess::Setup{root_, quiet, quiet});
  }
  ::close(quiet);
  // Waits for the announcement, or for the run to end without one.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, run->id(), 0));
  pollfd waits[2] = {{held, POLLIN, 0}, {ended, POLLIN, 0}};
  ASSERT_GT(::poll(waits, 2, 120000), 0);
  ::close(ended);
  char path[4096] = {};
  const ssize_t length = ::read(held, path, sizeof path - 1);
  ::close(held);
  ASSERT_GT(length, 0) << "the run ended before writing its output";
  ASSERT_TRUE(fs::exists(path)) << path;

  ::kill(static_cast<pid_t>(run->id()), SIGTERM);
  EXPECT_EQ(run->wait(), 143);
  EXPECT_FALSE(fs::exists(path)) << path;
  for (const char* folder : {"C1", "archive"}) {
    for (const auto& entry : fs::directory_iterator(root_ / folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"),
                std::string::npos)
          << entry.path();
    }
  }
  EXPECT_EQ(readText(root_ / c.earlier), "an earlier run's output");
  // Nor is the folder's lock file left to hold off the next run.
  EXPECT_FALSE(fs::exists(root_ / "C1" / ".pellmora.lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, InterruptedWrite,
    testing::Values(InterruptCase{"Image", {"C1"}, "/.C1.tiff.", "C1/C1.tiff"},
                    InterruptCase{"Archive",
                                  {"--archive", "C1"},
                                  "/.C1.zip.",
                                  "archive/C1.zip"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
