// The batch program is run in a pseudo-terminal and signalled; links, names that are not UTF-8, prlimit.
// End-to-end tests of pellmora-batch that deal with the run while it runs
// or need what only POSIX systems have.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <sstream>

#include "batch/batch_runner_fixture.h"
#include "testing/child_process.h"

namespace pellmora {
namespace {

// The process of one pellmora-batch run in `workingDirectory`, for tests that
// deal with it while it runs. Its standard output goes to a pipe that the
// test reads line by line and its standard error to a file; with
// `errorOnTerminal`, standard error goes to a terminal instead, which the
// test reads to its end, and standard output to a file.
class BatchProcess {
 public:
  BatchProcess(const fs::path& workingDirectory,
               std::vector<std::string> arguments, bool errorOnTerminal = false)
      : errorFile_(workingDirectory / ".batch_stderr"),
        outputFile_(workingDirectory / ".batch_stdout") {
    arguments.insert(arguments.begin(), PELLMORA_BATCH_EXECUTABLE);
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int terminal = -1;
    if (errorOnTerminal) {
      winsize size{};
      size.ws_col = 100;
      size.ws_row = 30;
      if (::openpty(&terminalMaster_, &terminal, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty");
      ::fcntl(terminalMaster_, F_SETFD, FD_CLOEXEC);
      ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    }
    const auto openFile = [](const fs::path& path) {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    0644);
    };
    const int err = errorOnTerminal ? terminal : openFile(errorFile_);
    const int out = errorOnTerminal ? openFile(outputFile_) : outPipe[1];
    child_.emplace(std::move(arguments),
                   ChildProcess::Setup{workingDirectory, out, err});
    ::close(outPipe[1]);
    ::close(errorOnTerminal ? out : err);
    if (terminal >= 0) ::close(terminal);
    out_ = ::fdopen(outPipe[0], "r");
  }

  ~BatchProcess() {
    child_.reset();  // kills a run still going
    if (out_) std::fclose(out_);
    if (terminalMaster_ >= 0) ::close(terminalMaster_);
  }

  // Reads standard output up to and including the first line for which
  // `until` holds, or to its end. Returns whether such a line came.
  bool readOutput(const std::function<bool(const std::string&)>& until) {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    bool found = false;
    ssize_t length;
    while (!found && (length = ::getline(&buffer, &capacity, out_)) > 0) {
      std::string line(buffer, static_cast<std::size_t>(length));
      output_ += line;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      found = until(line);
    }
    std::free(buffer);
    return found;
  }

  void signal(int number) { ::kill(static_cast<pid_t>(child_->id()), number); }

  // Reads the rest of the output, waits for the end and returns the run.
  RunResult finish() {
    std::string terminalText;
    if (terminalMaster_ >= 0) {
      // Read while it runs, so that it never waits for room on the terminal.
      char chunk[4096];
      ssize_t n;
      while ((n = ::read(terminalMaster_, chunk, sizeof chunk)) > 0) {
        terminalText.append(chunk, static_cast<std::size_t>(n));
      }
    } else {
      readOutput([](const std::string&) { return false; });
    }
    const int status = child_->wait();
    if (terminalMaster_ >= 0) {
      return RunResult{status, readText(outputFile_), terminalText};
    }
    return RunResult{status, output_, readText(errorFile_)};
  }

 private:
  fs::path errorFile_;
  fs::path outputFile_;
  std::optional<ChildProcess> child_;
  FILE* out_ = nullptr;
  int terminalMaster_ = -1;
  std::string output_;
};

// Whether `program` can be found on PATH.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Pixels of `image` within 40 of `colour` in every channel.
int pixelsNear(const cv::Mat& image, const cv::Scalar& colour) {
  cv::Mat close;
  cv::inRange(image, colour - cv::Scalar::all(40), colour + cv::Scalar::all(40),
              close);
  return cv::countNonZero(close);
}

// A screenshot of `url` in headless Chromium with a window of `size`
// ("width,height"), written to `shot`.
cv::Mat browserShot(const fs::path& root, const std::string& url,
                    const std::string& size, const fs::path& shot) {
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess browser(
      {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
       "--hide-scrollbars", "--user-data-dir=" + (root / "profile").string(),
       "--window-size=" + size, "--screenshot=" + shot.string(), url},
      ChildProcess::Setup{root, -1, quiet});
  ::close(quiet);
  const std::optional<int> status =
      browser.waitWithin(std::chrono::seconds(90));
  if (!status) return {};
  EXPECT_EQ(*status, 0) << url;
  return cv::imread(shot.string());
}

struct BrowserView {
  const char* label;
  std::string page;    // as the test leaves it in the run's folder
  std::string anchor;  // jumped to, or empty
  bool rowsInView;     // the failed and suspect rows of C1
};
void PrintTo(const BrowserView& c, std::ostream* os) { *os << c.label; }

class RunPageInABrowser : public DamagedCore,
                          public testing::WithParamInterface<BrowserView> {};

// The page as a browser shows it: its style applies (red and orange rows and
// badges) and its QC pictures load (their dark background), at a phone's
// width and at a desk's: the linked page at its top and after a jump to the
// last folder, whose picture lies far below the first screen, and the copy
// to mail moved alone into a folder of its own.
TEST_P(RunPageInABrowser, ShowsTheRowsAndPictures) {
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed";
  const BrowserView& view = GetParam();
  makeDamagedCore();
  makeCore("Clean", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
  const RunResult result = run({"--qc-page", "night.html", "C1", "Clean"});
  EXPECT_EQ(result.status, 1) << result.err;
  fs::create_directories(root_ / "mail");
  fs::rename(root_ / "night_with_pictures.html",
             root_ / "mail" / "night_with_pictures.html");
  // Headless Chromium draws nothing for an address with a fragment; a frame
  // filling the window jumps as a reader's click does.
  std::ofstream(root_ / "jump.html")
      << "<!DOCTYPE html><html><body style=\"margin:0\"><iframe src=\""
      << view.page << view.anchor
      << "\" "
         "style=\"border:0;width:100vw;height:100vh\"></iframe></body></html>";
  for (const std::string size : {"480,1400", "1600,1400"}) {
    const fs::path shot = root_ / (std::string(view.label) + size + ".png");
    const cv::Mat page = browserShot(
        root_, "file://" + (root_ / "jump.html").string(), size, shot);
    ASSERT_FALSE(page.empty()) << size;
    if (const char* keep = std::getenv("PELLMORA_KEEP_SHOTS")) {
      fs::copy_file(shot, fs::path(keep) / shot.filename(),
                    fs::copy_options::overwrite_existing);
    }
    if (view.rowsInView) {
      EXPECT_GT(pixelsNear(page, {0xd0, 0xd0, 0xf8}), 300) << size;  // failed
      EXPECT_GT(pixelsNear(page, {0xc0, 0xe3, 0xfd}), 300) << size;  // suspect
    }
    EXPECT_GT(pixelsNear(page, {32, 32, 32}), 20000) << size;  // QC picture
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, RunPageInABrowser,
    testing::Values(BrowserView{"linked", "night.html", "", true},
                    BrowserView{"linked_jump", "night.html", "#f1", false},
                    BrowserView{"mailed_alone", "mail/night_with_pictures.html",
                                "", true}),
    [](const auto& info) { return info.param.label; });

// The second core's last image is a pipe that nobody writes, so its stitch
// waits for ever; Ctrl-C must end the run anyway, keeping the first core's
// finished image and the second core's earlier one, and writing the report.
TEST_F(BatchRunner, CtrlCEndsPromptlyKeepingFinishedWork) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  makeCore("C2", {{"a.jpg", 0}, {"b.jpg", 1}});
  std::ofstream(root_ / "C2" / "C2.tiff") << "an earlier run's image";
  std::ofstream(root_ / "C2" / "C2_log.txt") << "an earlier run's log\n";
  // Another run holds C2, so the stitch of C2 waits until the signal.
  const int otherRun = ::open((root_ / "C2").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(otherRun, LOCK_EX), 0);

  BatchProcess process(root_, {"--report", "run.json", "C1", "C2"});
  ASSERT_TRUE(process.readOutput(
      [](const std::string& line) { return line == "Masking is: False"; }));
  ASSERT_TRUE(process.readOutput([&](const std::string& line) {
    return line == "Waiting for another run on C2 to finish";
  }));
  process.signal(SIGINT);
  const RunResult result = process.finish();

  EXPECT_EQ(result.status, 130);
  EXPECT_FALSE(cv::imread((root_ / "C1" / "C1.tiff").string()).empty());
  ::close(otherRun);
  EXPECT_EQ(readText(root_ / "C2" / "C2.tiff"), "an earlier run's image");
  EXPECT_EQ(readText(root_ / "C2" / "C2_log.txt"), "an earlier run's log\n");
  EXPECT_EQ(result.err, "C1: stitched 1 of 1 pairs\nC2: Stitch interrupted\n");
  const json written = report();
  EXPECT_EQ(written.at("exit_status"), 130);
  EXPECT_EQ(written.at("interrupted"), true);
  EXPECT_EQ(written.at("folders").at(1).at("stages").at(0).at("status"),
            "interrupted");
}

struct PlantedLinkCase {
  const char* label;
  std::string output;  // in C1
  std::string start;   // how the output written by the run begins
  friend void PrintTo(const PlantedLinkCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class PlantedLink : public BatchRunner,
                    public testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLink, IsReplacedNotWrittenThrough) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  std::ofstream(root_ / "outside.txt") << "precious";
  const fs::path output = root_ / "C1" / GetParam().output;
  fs::create_symlink(root_ / "outside.txt", output);
  const RunResult result = run({"--qc", "C1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readText(root_ / "outside.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(output));
  EXPECT_EQ(readText(output).rfind(GetParam().start, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlantedLink,
    testing::Values(PlantedLinkCase{"BatchLog", "C1_log.txt",
                                    "Beginning batch processing for: "},
                    PlantedLinkCase{"QcPicture", "C1_qc.png", "\x89PNG"}),
    [](const auto& info) { return info.param.label; });

// Whether the process `pid` has ended (or is only waiting to be reaped).
bool processEnded(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string number, name, state;
  return stat >> number >> name >> state && state == "Z";
}

class InterruptedStacking : public BatchRunner,
                            public testing::WithParamInterface<bool> {};

// The stacking program runs in a process group of its own, out of reach of
// the terminal's Ctrl-C: the run hands it the signal, and kills it when it
// does not end by itself.
TEST_P(InterruptedStacking, EndsTheStackingProgramToo) {
  const bool deaf = GetParam();
  const fs::path announce = root_ / "stacker.pid";
  ASSERT_EQ(::mkfifo(announce.c_str(), 0600), 0);
  writeConfig(std::string("[Processing]\nCoreCount = 2\n[Zerene]\n") +
              "TemplateFile = " PELLMORA_SAMPLE_TEMPLATE
              "\n"
              "LaunchPath = " PELLMORA_TEST_STACKER " --announce '" +
              announce.string() + "'" + (deaf ? " --deaf" : "") +
              " {{script}}\n");
  makeCore("C1", {{"S1/e1.jpg", 0}, {"S2/e1.jpg", 1}});
  BatchProcess process(root_, {"--stack", "C1"});
  pid_t stacker = 0;
  std::ifstream(announce) >> stacker;
  ASSERT_GT(stacker, 0);
  process.signal(SIGTERM);
  const RunResult result = process.finish();
  EXPECT_EQ(result.status, 143);
  EXPECT_TRUE(processEnded(stacker));
  if (!processEnded(stacker)) ::kill(stacker, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptedStacking, testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "IgnoringTheSignal"
                                             : "EndingOnTheSignal";
                         });

TEST_F(BatchRunner, AFolderNameThatIsNotUtf8KeepsTheReportAndThePage) {
  makeCore("C\xff", {{"a.jpg", 0}, {"b.jpg", 1}});
  makeCore("C2", {{"a.jpg", 0}, {"b.jpg", 1}});
  const RunResult result =
      run({"--report", "run.json", "--qc-page", "page.html", "C\xff", "C2"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The page says it is UTF-8: the byte is shown, never written raw.
  const std::string page = readText(root_ / "page.html");
  EXPECT_EQ(page.find('\xff'), std::string::npos);
  EXPECT_NE(page.find("<h2 id=\"f0\">C\\xFF "), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"C%FF/C%FF_qc.png\""), std::string::npos);
  const std::string text = readText(root_ / "run.json");
  EXPECT_NE(text.find("\"folder\": \"C\\udcff\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"output\": \"C\\udcff/C\\udcff.tiff\""),
            std::string::npos);
  EXPECT_NE(text.find("\"folder\": \"C2\""), std::string::npos);
}

// A folder whose stitch would not fit in the memory the run may use fails
// before anything of it is written, naming the image and the figures; the
// next folder is stitched.
TEST_F(BatchRunner, AFolderTooLargeForTheMemoryFailsAloneWritingNothing) {
  const fs::path large = root_ / "LARGE";
  fs::create_directories(large);
  const cv::Mat frame(3000, 4000, CV_8UC3, cv::Scalar(90, 120, 150));
  for (const char* name : {"a.jpg", "b.jpg"}) {
    ASSERT_TRUE(cv::imwrite((large / name).string(), frame));
  }
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  const ProcessResult result =
      runProcess({"prlimit", "--data=300000000", PELLMORA_BATCH_EXECUTABLE,
                  "--report", "run.json", "LARGE", "C1"},
                 root_);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find(
                "LARGE: Stitch failed: not enough memory to stitch 2 images: "
                "LARGE/a.jpg has 4000 x 3000 pixels, and the stitch would "
                "need about "),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("1 keypoint search of "), std::string::npos);
  EXPECT_NE(result.output.find(", more than the 300.0 MB this process may use"),
            std::string::npos);
  EXPECT_NE(result.output.find("C1: stitched 1 of 1 pairs"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(large), {}), 2);
  EXPECT_TRUE(fs::exists(root_ / "C1" / "C1.tiff"));
  EXPECT_EQ(report().at("folders").at(0).at("stages").at(0).at("status"),
            "failed");
  // The check names the same shortage.
  const ProcessResult check =
      runProcess({"prlimit", "--data=300000000", PELLMORA_BATCH_EXECUTABLE,
                  "--check", "LARGE", "C1"},
                 root_);
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.output.find("pellmora-batch: not enough memory to stitch 2 "
                              "images: LARGE/a.jpg has 4000 x 3000 pixels"),
            std::string::npos)
      << check.output;
}

TEST_F(BatchRunner, ProgressBarOnlyWhenStandardErrorIsATerminal) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  const RunResult onTerminal = BatchProcess(root_, {"C1"}, true).finish();
  EXPECT_EQ(onTerminal.status, 0);
  EXPECT_NE(onTerminal.err.find("\rStitching C1 ["), std::string::npos)
      << onTerminal.err;
  EXPECT_NE(onTerminal.err.find("1/1 folders done"), std::string::npos);
  EXPECT_NE(onTerminal.err.find("C1: stitched 1 of 1 pairs"),
            std::string::npos);

  const RunResult onFile = run({"C1"});
  EXPECT_EQ(onFile.status, 0);
  EXPECT_FALSE(hasControlCharacters(onFile.err)) << onFile.err;
  EXPECT_FALSE(hasControlCharacters(onFile.out));
}

}  // namespace
}  // namespace pellmora
