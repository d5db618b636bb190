// The batch program is run in a pseudo-terminal and as a POSIX child process.
// End-to-end tests of pellmora-batch: each builds small synthetic cores in
// its own folder, runs the real executable there and reads what it printed
// and wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "pipeline/list_display.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"
#include "testing/textured_core.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pellmora {
namespace {

constexpr int kTileWidth = 400;
constexpr int kTileHeight = 300;
constexpr int kTileStep = 250;  // 150 columns of overlap, more than the strip

// A long, richly textured core; tile i is its columns from i * kTileStep.
const cv::Mat& longCore() {
  static const cv::Mat core =
      texturedCore({kTileStep * 5 + kTileWidth, kTileHeight}, 12345, 1500);
  return core;
}

// Tile `tile` of the long core; `standing` turns it a quarter turn clockwise,
// as a camera would see a core lying top to bottom.
void writeTile(const fs::path& path, int tile, bool standing = false) {
  cv::Mat part =
      longCore()(cv::Rect(tile * kTileStep, 0, kTileWidth, kTileHeight));
  if (standing) cv::rotate(part, part, cv::ROTATE_90_CLOCKWISE);
  ASSERT_TRUE(cv::imwrite(path.string(), part, {cv::IMWRITE_JPEG_QUALITY, 95}))
      << path;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal when killed
  std::string out;
  std::string err;
};

// The process of one pellmora-batch run in `workingDirectory`. Its standard
// output goes to a pipe that the test reads line by line and its standard
// error to a file; with `errorOnTerminal`, standard error goes to a terminal
// instead, which the test reads to its end, and standard output to a file.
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

class BatchRunner : public testing::Test {
 protected:
  void SetUp() override {
    writeConfig(
        "[General]\nBrowsePath = .\nArchivePath = archive\n"
        "[Processing]\nCoreCount = 2\n");
  }

  void writeConfig(const std::string& text) {
    std::ofstream(root_ / "config.ini") << text;
  }

  // A core folder holding tiles `tiles[i]` under `names[i]`.
  fs::path makeCore(const std::string& name,
                    const std::vector<std::pair<std::string, int>>& tiles) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    for (const auto& [file, tile] : tiles) {
      fs::create_directories((folder / file).parent_path());
      writeTile(folder / file, tile);
    }
    return folder;
  }

  RunResult run(std::vector<std::string> arguments) {
    return BatchProcess(root_, std::move(arguments)).finish();
  }

  json report(const std::string& name = "run.json") {
    return json::parse(readText(root_ / name));
  }

  TemporaryFolder folder_;
  const fs::path root_ = folder_.path();
};

bool hasControlCharacters(const std::string& text) {
  return text.find_first_of("\r\x1b") != std::string::npos;
}

// The pairs as the batch log tells them: paths, offsets and failure.
json pairsOfLog(const std::string& log) {
  json pairs = json::array();
  const std::string stitching = "Stitching Image ";
  const std::string error = "Error stitching ";
  for (const std::string& line : linesOf(log)) {
    if (line.starts_with(stitching)) {
      const std::string paths = line.substr(stitching.size());
      const std::size_t and_ = paths.find(" and ");
      pairs.push_back({{"first", paths.substr(0, and_)},
                       {"second", paths.substr(and_ + 5)},
                       {"stitched", true}});
    } else if (line.starts_with("\t- X Offset found: ")) {
      pairs.back()["x_offset"] = std::stod(line.substr(19));
    } else if (line.starts_with("\t- Y Offset found: ")) {
      pairs.back()["y_offset"] = std::stod(line.substr(19));
    } else if (line.starts_with(error)) {
      pairs.back()["stitched"] = false;
    }
  }
  return pairs;
}

// The report's pairs without their failure reasons, which the log does not
// hold.
json pairsOfReport(const json& folder) {
  json pairs = folder.at("pairs");
  for (json& pair : pairs) {
    for (const char* key : {"error", "keypoints", "good_matches", "spread_x",
                            "spread_y", "overlap", "suspect"}) {
      pair.erase(key);
    }
  }
  return pairs;
}

struct CoreCase {
  const char* label;
  std::string folder;
  std::vector<std::pair<std::string, int>> tiles;
  std::vector<std::string> subfolders;  // named like images, never taken
  std::string argumentEnd;              // appended to the folder argument
  std::vector<std::string> stitched;    // the file names, in stitching order
  friend void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.label; }
};

class StitchedCore : public BatchRunner,
                     public testing::WithParamInterface<CoreCase> {};

TEST_P(StitchedCore, GivesTheLinesTheImageTheLogAndAnAgreeingReport) {
  const CoreCase& core = GetParam();
  const fs::path folder = makeCore(core.folder, core.tiles);
  for (const std::string& sub : core.subfolders) {
    fs::create_directories(folder / sub);
    writeTile(folder / sub / "inner.jpg", 0);
  }
  const std::string argument = core.folder + core.argumentEnd;
  const RunResult result = run({"--report", "run.json", argument});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  std::vector<std::string> images;
  for (const std::string& name : core.stitched) {
    images.push_back(argument + "/" + name);
  }
  const std::string output = core.folder + "/" + core.folder + ".tiff";
  const std::string log = core.folder + "/" + core.folder + "_log.txt";
  const std::vector<std::string> out = linesOf(result.out);
  const auto list = std::find(out.begin(), out.end(), listDisplay(images));
  ASSERT_NE(list, out.end()) << result.out;
  ASSERT_GE(out.end() - list, 3);
  EXPECT_EQ(list[1], output);
  EXPECT_EQ(list[2], "Logging to: " + log);

  const cv::Mat stitchedImage = cv::imread((root_ / output).string());
  ASSERT_FALSE(stitchedImage.empty());
  EXPECT_GT(stitchedImage.cols, kTileWidth);
  const std::string logText = readText(root_ / log);
  EXPECT_TRUE(logText.starts_with("Beginning batch processing for: " + output +
                                  "\nMasking is: False\n"))
      << logText;
  EXPECT_EQ(result.err, argument + ": stitched " +
                            std::to_string(images.size() - 1) + " of " +
                            std::to_string(images.size() - 1) + " pairs\n");

  const json folderReport = report().at("folders").at(0);
  EXPECT_EQ(folderReport.at("images"), images);
  EXPECT_EQ(folderReport.at("output"), output);
  EXPECT_EQ(folderReport.at("log"), log);
  EXPECT_EQ(pairsOfReport(folderReport), pairsOfLog(logText));
  EXPECT_EQ(folderReport.at("stages").at(0).at("status"), "succeeded");
  EXPECT_EQ(folderReport.at("pairs_suspect"), 0);
  EXPECT_EQ(folderReport.at("placements").size(), images.size());
  // Nothing new appears in the core folder without --qc.
  EXPECT_FALSE(fs::exists(root_ / core.folder / (core.folder + "_qc.png")));
  // Nothing of the accurate placement in a default run's report.
  EXPECT_FALSE(report().at("options").contains("accurate"));
  EXPECT_FALSE(folderReport.contains("positions"));
  for (const json& pair : folderReport.at("pairs")) {
    EXPECT_FALSE(pair.contains("method"));
  }
}

TEST_F(BatchRunner, AccuratePlacementReportsMethodsAndPositions) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
  const RunResult result = run({"--accurate", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const json written = report();
  EXPECT_EQ(written.at("options").at("accurate"), true);
  const json folderReport = written.at("folders").at(0);
  // The log carries the same offsets as the report, fractions included.
  const std::string logText = readText(root_ / "C1" / "C1_log.txt");
  json pairs = pairsOfReport(folderReport);
  for (json& pair : pairs) {
    EXPECT_EQ(pair.at("method"), "phase correlation");
    // Its evidence: a peak well clear of any other.
    EXPECT_GT(pair.at("phase_clarity"), 3.0);
    EXPECT_GT(pair.at("phase_peak"), 0.1);
    pair.erase("method");
    pair.erase("phase_clarity");
    pair.erase("phase_peak");
  }
  EXPECT_EQ(pairs, pairsOfLog(logText));
  const json positions = folderReport.at("positions");
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions.at(0).at("image"), "C1/a.jpg");
  EXPECT_EQ(positions.at(0).at("placed"), json::array({0, 0}));
  for (const json& image : positions) {
    const double x = image.at("measured").at(0);
    const double y = image.at("measured").at(1);
    EXPECT_EQ(image.at("placed").at(0), std::floor(x + 0.5));
    EXPECT_EQ(image.at("placed").at(1), std::floor(y + 0.5));
  }
  EXPECT_GT(positions.at(2).at("measured").at(0),
            positions.at(1).at("measured").at(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StitchedCore,
    testing::Values(CoreCase{"OnlyLowerCaseJpgFiles",
                             "A12",
                             {{"b.jpg", 1}, {"a.jpg", 0}, {"c.JPG", 2}},
                             {"x.jpg"},
                             "",
                             {"a.jpg", "b.jpg"}},
                    CoreCase{"FileNamedJustDotJpg",
                             "Dot",
                             {{".jpg", 0}, {"a.jpg", 1}},
                             {},
                             "",
                             {".jpg", "a.jpg"}},
                    CoreCase{"CharacterCodeOrder",
                             "Order",
                             {{"img2.jpg", 3},
                              {"img10.jpg", 2},
                              {"img1.jpg", 1},
                              {"Img3.jpg", 0}},
                             {},
                             "",
                             {"Img3.jpg", "img1.jpg", "img10.jpg", "img2.jpg"}},
                    CoreCase{"TrailingSeparatorKeepsTheOutputPaths",
                             "A12",
                             {{"a.jpg", 0}, {"b.jpg", 1}},
                             {},
                             "/",
                             {"a.jpg", "b.jpg"}}),
    [](const auto& info) { return info.param.label; });

// The test stacking program merges each stack folder's exposures into one
// image beside the stack folders, which the stitch stage then joins.
TEST_F(BatchRunner, StackedCoreGoesOnToTheStitch) {
  writeConfig(std::string("[Processing]\nCoreCount = 2\n[Zerene]\n") +
              "TemplateFile = " PELLMORA_SAMPLE_TEMPLATE
              "\n"
              "LaunchPath = " PELLMORA_TEST_STACKER " {{script}}\n");
  makeCore(
      "C1",
      {{"S1/e1.jpg", 0}, {"S1/e2.jpg", 0}, {"S2/e1.jpg", 1}, {"S2/e2.jpg", 1}});
  const RunResult result = run({"--stack", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\n['C1/S1.jpg', 'C1/S2.jpg']\nC1/C1.tiff\n"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(cv::imread((root_ / "C1" / "C1.tiff").string()).empty());
  EXPECT_EQ(result.err, "C1: stacked, stitched 1 of 1 pairs\n");
  const json stages = report().at("folders").at(0).at("stages");
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages.at(0).at("stage"), "Stack");
  EXPECT_EQ(stages.at(1).at("stage"), "Stitch");
  EXPECT_EQ(stages.at(1).at("status"), "succeeded");
}

TEST_F(BatchRunner, ScanPrintsItsReportAndStitchesNothing) {
  makeCore("C1", {{"S1/e1.jpg", 0},
                  {"S1/e2.jpg", 0},
                  {"S2/e1.jpg", 1},
                  {"S2/e2.jpg", 1},
                  {"S3/e1.jpg", 2}});
  const RunResult result = run({"--scan", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.starts_with("Starting Scan\n")) << result.out;
  EXPECT_NE(result.out.find("File count mismatch in: C1/S3"), std::string::npos)
      << result.out;
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1_log.txt"));
  EXPECT_EQ(result.err, "C1: scanned\n");
  EXPECT_EQ(report().at("folders").at(0).at("stages").at(0).at("stage"),
            "Scan");
}

struct CheckBoxCase {
  const char* label;
  std::vector<std::string> options;
  bool standingTiles;
  std::string logLine;  // a line the batch log must hold
  int outputRows;       // the output's height; 0 when it is not looked at
  friend void PrintTo(const CheckBoxCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class CheckBoxOption : public BatchRunner,
                       public testing::WithParamInterface<CheckBoxCase> {};

// Each option reaches the stitch as its own check box would.
TEST_P(CheckBoxOption, ReachesTheStitch) {
  const CheckBoxCase& option = GetParam();
  const fs::path core = root_ / "C1";
  fs::create_directories(core);
  writeTile(core / "a.jpg", 0, option.standingTiles);
  writeTile(core / "b.jpg", 1, option.standingTiles);
  cv::imwrite((root_ / "ruler.png").string(),
              cv::Mat(kTileHeight, 40, CV_8UC3, cv::Scalar(0, 0, 255)));
  std::vector<std::string> arguments = option.options;
  arguments.push_back("C1");
  const RunResult result = run(arguments);
  const std::vector<std::string> log = linesOf(readText(core / "C1_log.txt"));
  EXPECT_NE(std::find(log.begin(), log.end(), option.logLine), log.end())
      << result.out;
  if (option.outputRows > 0) {
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(cv::imread((core / "C1.tiff").string()).rows, option.outputRows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBoxOption,
    testing::Values(
        CheckBoxCase{"Mask", {"--mask"}, false, "Masking is: True", 0},
        CheckBoxCase{"ScaleImage",
                     {"--scale", "ruler.png"},
                     false,
                     "Scale File Is: ruler.png",
                     0},
        // Standing tiles only stitch once they are turned back to lie.
        CheckBoxCase{"VerticalCore",
                     {"--vertical"},
                     true,
                     "Masking is: False",
                     kTileHeight}),
    [](const auto& info) { return info.param.label; });

TEST_F(BatchRunner, SecondRunReplacesBothOutputsAndSkipsTheOldImage) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  ASSERT_EQ(run({"C1"}).status, 0);
  const std::string firstLog = readText(root_ / "C1" / "C1_log.txt");
  std::ofstream(root_ / "C1" / "C1.tiff") << "not an image";
  std::ofstream(root_ / "C1" / "C1_log.txt") << firstLog << "old line\n";

  const RunResult second = run({"C1"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("['C1/a.jpg', 'C1/b.jpg']\n"), std::string::npos);
  EXPECT_EQ(readText(root_ / "C1" / "C1_log.txt"), firstLog);
  EXPECT_FALSE(cv::imread((root_ / "C1" / "C1.tiff").string()).empty());
}

TEST_F(BatchRunner, StitchedCoreIsArchivedWithItsOutputs) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  fs::create_directories(root_ / "archive");
  const RunResult result = run({"--archive", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\nZipping to: archive/C1.zip\n"),
            std::string::npos)
      << result.out;
  const std::string zip = readText(root_ / "archive" / "C1.zip");
  for (const char* entry : {"C1/a.jpg", "C1/C1.tiff", "C1/C1_log.txt"}) {
    EXPECT_NE(zip.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(result.err, "C1: stitched 1 of 1 pairs, archived\n");
  const json stages = report().at("folders").at(0).at("stages");
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages.at(1).at("stage"), "Archive");
  EXPECT_EQ(stages.at(1).at("status"), "succeeded");
}

TEST_F(BatchRunner, ArchivingSwitchedOffIsNoFailure) {
  writeConfig("[General]\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n");
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  const RunResult result = run({"--archive", "C1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\nWARNING: Folder not archived. See Archive "
                            "option in config.ini file.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "C1: stitched 1 of 1 pairs, not archived: ArchivePath is NULL in "
            "config.ini\n");
}

TEST_F(BatchRunner, FewerThanTwoImagesStitchNothingAndPrintNothing) {
  makeCore("One", {{"a.jpg", 0}, {"S1/a.jpg", 0}, {"S1/b.jpg", 1}});
  fs::create_directories(root_ / "archive");
  const RunResult result = run({"--archive", "--report", "run.json", "One"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Only the two lines of "Start Processing"; the stitch stage prints none.
  EXPECT_EQ(result.out, "['a.jpg']\nOne\n");
  EXPECT_FALSE(fs::exists(root_ / "One" / "One.tiff"));
  EXPECT_FALSE(fs::exists(root_ / "One" / "One_log.txt"));
  EXPECT_TRUE(fs::is_empty(root_ / "archive"));
  EXPECT_EQ(result.err, "One: not stitched: fewer than two .jpg images\n");
  const json stages = report().at("folders").at(0).at("stages");
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_EQ(stages.at(0).at("status"), "skipped");
}

// A core whose third image is damaged (random bytes): the pair that needs it
// fails, and so may the next, whose images do not overlap; the first pair
// that stitches after a failure joins images that do not overlap either.
// The run must flag exactly the failed pairs and that false contact.
class DamagedCore : public BatchRunner {
 protected:
  fs::path makeDamagedCore() {
    const fs::path core = makeCore("C1", {{"a.jpg", 0},
                                          {"b.jpg", 1},
                                          {"c.jpg", 2},
                                          {"d.jpg", 3},
                                          {"e.jpg", 4},
                                          {"f.jpg", 5}});
    cv::RNG rng(3);
    std::string noise(readText(core / "c.jpg").size(), '\0');
    for (char& c : noise) c = static_cast<char>(rng.uniform(0, 256));
    std::ofstream(core / "c.jpg", std::ios::binary) << noise;
    return core;
  }
};

TEST_F(DamagedCore, ReportFlagsTheFailedPairsAndTheFalseContactAfterThem) {
  const fs::path core = makeDamagedCore();
  const RunResult result = run({"--report", "run.json", "C1"});
  EXPECT_EQ(result.status, 1);
  const json written = report();
  EXPECT_EQ(written.at("exit_status"), 1);
  const json folder = written.at("folders").at(0);
  EXPECT_EQ(folder.at("stages").at(0).at("status"), "partial");
  const json pairs = folder.at("pairs");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs.at(1).at("stitched"), false);
  EXPECT_EQ(pairs.at(1).at("error"),
            "cannot read C1/c.jpg: not a JPEG or PNG image");
  int failed = 0, suspect = 0;
  std::vector<std::string> placed = {"C1/a.jpg"};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const json& pair = pairs.at(i);
    const bool afterFailure = i > 0 && !pairs.at(i - 1).at("stitched");
    if (!pair.at("stitched")) {
      ++failed;
      EXPECT_EQ(pair.at("suspect"), json::array()) << "pair " << i;
      continue;
    }
    placed.push_back(pair.at("second"));
    if (afterFailure) {
      ++suspect;
      ASSERT_FALSE(pair.at("suspect").empty()) << "pair " << i;
      EXPECT_EQ(pair.at("suspect").at(0), "after_failed_pair");
    } else {
      // Pairs of overlapping tiles: clean figures, nothing suspect.
      EXPECT_EQ(pair.at("suspect"), json::array()) << "pair " << i;
      EXPECT_GE(pair.at("good_matches"), 10) << "pair " << i;
      EXPECT_LT(pair.at("spread_x"), 1.0) << "pair " << i;
      EXPECT_NEAR(pair.at("overlap"), 0.375, 0.01) << "pair " << i;
    }
  }
  EXPECT_EQ(suspect, 1);
  EXPECT_EQ(folder.at("pairs_failed"), failed);
  EXPECT_EQ(folder.at("pairs_suspect"), suspect);
  EXPECT_EQ(result.err, "C1: stitched " + std::to_string(5 - failed) +
                            " of 5 pairs (" + std::to_string(failed) +
                            " failed, 1 suspect)\n");
  std::vector<std::string> placements;
  for (const json& p : folder.at("placements")) {
    placements.push_back(p.at("image"));
  }
  EXPECT_EQ(placements, placed);
  EXPECT_EQ(folder.at("placements").at(0).at("x"), 0);
  EXPECT_FALSE(fs::exists(core / "C1_qc.png"));
}

TEST_F(DamagedCore, QcPictureAndRunPageShowEverySeam) {
  const fs::path core = makeDamagedCore();
  makeCore("Clean", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
  const RunResult result =
      run({"--qc-page", "night.html", "--report", "run.json", "C1", "Clean"});
  EXPECT_EQ(result.status, 1) << result.err;
  const cv::Mat picture = cv::imread((core / "C1_qc.png").string());
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(picture.cols, 2350);
  EXPECT_FALSE(cv::imread((root_ / "Clean" / "Clean_qc.png").string()).empty());
  EXPECT_EQ(report().at("folders").at(0).at("qc_picture"), "C1/C1_qc.png");

  const std::string page = readText(root_ / "night.html");
  EXPECT_NE(page.find("<img class=\"qc\" src=\"C1/C1_qc.png\""),
            std::string::npos);
  EXPECT_NE(page.find("<tr class=\"failed\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"suspect\">"), std::string::npos);
  EXPECT_NE(page.find("after_failed_pair"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing to fetch
}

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

// The page as a browser shows it: its style applies (red and orange rows and
// badges) and the QC pictures it links load (their dark background).
// At a phone's width and at a desk's, the rows that stand out and the QC
// picture are drawn.
TEST_F(DamagedCore, RunPageRendersInABrowser) {
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed";
  makeDamagedCore();
  const RunResult result = run({"--qc-page", "night.html", "C1"});
  EXPECT_EQ(result.status, 1) << result.err;
  for (const std::string size : {"480,1400", "1600,1400"}) {
    const fs::path shot = root_ / ("shot" + size + ".png");
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess browser(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
         "--hide-scrollbars", "--user-data-dir=" + (root_ / "profile").string(),
         "--window-size=" + size, "--screenshot=" + shot.string(),
         "file://" + (root_ / "night.html").string()},
        ChildProcess::Setup{root_, -1, quiet});
    ::close(quiet);
    const std::optional<int> status =
        browser.waitWithin(std::chrono::seconds(90));
    ASSERT_TRUE(status) << "chromium did not end";
    EXPECT_EQ(*status, 0);
    const cv::Mat page = cv::imread(shot.string());
    ASSERT_FALSE(page.empty()) << size;
    EXPECT_GT(pixelsNear(page, {0xd0, 0xd0, 0xf8}), 300) << size;  // failed
    EXPECT_GT(pixelsNear(page, {0xc0, 0xe3, 0xfd}), 300) << size;  // suspect
    EXPECT_GT(pixelsNear(page, {32, 32, 32}), 20000) << size;      // QC picture
  }
}

struct FailureCase {
  const char* label;
  std::vector<std::string> options;
  std::function<void(const fs::path& core)> spoil;
  std::string outputLine;   // printed by the worker or the engine
  std::string summaryLine;  // on standard error
  friend void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class FailedCore : public BatchRunner,
                   public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedCore, ExitsWithStatusOneAndSaysWhy) {
  const fs::path core = makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  GetParam().spoil(core);
  std::vector<std::string> arguments = GetParam().options;
  arguments.insert(arguments.end(), {"--report", "run.json", "C1"});
  const RunResult result = run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find(GetParam().outputLine), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find(GetParam().summaryLine), std::string::npos)
      << result.err;
  const json written = report();
  EXPECT_EQ(written.at("exit_status"), 1);
  // The pairs, failed or not, are reported as the log tells them.
  EXPECT_EQ(pairsOfReport(written.at("folders").at(0)),
            pairsOfLog(readText(core / "C1_log.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCore,
    testing::Values(
        FailureCase{"PairFails",
                    {},
                    [](const fs::path& core) {
                      std::ofstream(core / "b.jpg") << "not an image";
                    },
                    "Error stitching C1/a.jpg and C1/b.jpg",
                    "C1: stitched 0 of 1 pairs (1 failed), no output image"},
        FailureCase{"OutputCannotBeWritten",
                    {},
                    [](const fs::path& core) {
                      fs::create_directories(core / "C1.tiff");
                    },
                    "Stitch failed on C1: ",
                    "C1: Stitch failed: "}),
    [](const auto& info) { return info.param.label; });

struct UsageCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string config;  // config.ini; "-" for none at all
  std::string message;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }
};

class RefusedRun : public BatchRunner,
                   public testing::WithParamInterface<UsageCase> {};

TEST_P(RefusedRun, ExitsWithStatusTwoBeforeDoingAnything) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  if (GetParam().config == "-") {
    fs::remove(root_ / "config.ini");
  } else if (!GetParam().config.empty()) {
    writeConfig(GetParam().config);
  }
  const RunResult result = run(GetParam().arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1_log.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRun,
    testing::Values(
        UsageCase{"NoFolder", {"--mask"}, "", "no core folder given\nusage: "},
        UsageCase{
            "UnknownOption", {"--stitch", "C1"}, "", "unknown option --stitch"},
        UsageCase{"ScanWithACheckBox",
                  {"--scan", "--archive", "C1"},
                  "",
                  "--scan cannot be combined with --archive"},
        UsageCase{"MissingFolder", {"C1", "C2"}, "", "not a folder: C2"},
        UsageCase{"MissingScaleImage",
                  {"--scale", "ruler.png", "C1"},
                  "",
                  "scale image not found: ruler.png"},
        UsageCase{"MalformedConfiguration",
                  {"C1"},
                  "[Processing]\nCoreCount = 2\nno separator here\n",
                  "config.ini"},
        UsageCase{"NoConfiguration", {"C1"}, "-", "Processing"},
        UsageCase{"ArchiveFolderMissing",
                  {"--archive", "C1"},
                  "",
                  "archive folder not found: archive (ArchivePath in "
                  "config.ini)"},
        UsageCase{"CoreCountNotANumber",
                  {"C1"},
                  "[Processing]\nCoreCount = two\n",
                  "CoreCount"}),
    [](const auto& info) { return info.param.label; });

// A file the run writes at its end that would replace one of its inputs or
// outputs, or that cannot be written: the run refuses before any work, and
// --check says the same.
class ClashingPath : public BatchRunner,
                     public testing::WithParamInterface<UsageCase> {};

TEST_P(ClashingPath, IsRefusedByTheRunAndByTheCheck) {
  const fs::path core = makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  std::ofstream(core / "C1.tiff") << "an earlier run's image";
  fs::create_directory(core / "C1_qc.png");  // in the way of a QC picture
  if (!GetParam().config.empty()) writeConfig(GetParam().config);
  const std::string image = readText(core / "a.jpg");
  for (const bool check : {false, true}) {
    std::vector<std::string> arguments = GetParam().arguments;
    if (check) arguments.insert(arguments.begin(), "--check");
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, 2) << check;
    EXPECT_NE(result.err.find("pellmora-batch: " + GetParam().message),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(readText(core / "a.jpg"), image);
  EXPECT_EQ(readText(core / "C1.tiff"), "an earlier run's image");
  EXPECT_FALSE(fs::exists(core / "C1_log.txt"));
}

const std::string kArchiveHere =
    "[General]\nBrowsePath = .\nArchivePath = .\n[Processing]\nCoreCount = 2\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClashingPath,
    testing::Values(
        UsageCase{"ReportOverAnImage",
                  {"--report", "C1/a.jpg", "C1"},
                  "",
                  "--report C1/a.jpg would overwrite an image of core folder "
                  "C1"},
        UsageCase{"ReportOverANewImageName",
                  {"--report", "./C1/../C1/new.jpg", "C1"},
                  "",
                  "--report ./C1/../C1/new.jpg would add an image to core "
                  "folder C1"},
        UsageCase{"ReportOverTheStitchedImage",
                  {"--report", "C1/C1.tiff", "C1"},
                  "",
                  "--report C1/C1.tiff would overwrite the stitched image of "
                  "C1"},
        UsageCase{"PageOverTheBatchLog",
                  {"--qc-page", "C1/C1_log.txt", "C1/"},
                  "",
                  "--qc-page C1/C1_log.txt would overwrite the batch log of "
                  "C1/"},
        UsageCase{"PageOverTheQcPicture",
                  {"--qc-page", "C1/C1_qc.png", "C1"},
                  "",
                  "--qc-page C1/C1_qc.png would overwrite the QC picture of "
                  "C1"},
        UsageCase{"ReportOverTheArchive",
                  {"--archive", "--report", "C1.zip", "C1"},
                  kArchiveHere,
                  "--report C1.zip would overwrite the archive of C1"},
        UsageCase{"ReportInAnArchivedFolder",
                  {"--archive", "--report", "C1/run.json", "C1"},
                  kArchiveHere,
                  "--report C1/run.json lies in core folder C1, which the run "
                  "archives"},
        UsageCase{"ReportOverConfigIni",
                  {"--report", "config.ini", "C1"},
                  "",
                  "--report config.ini would overwrite config.ini"},
        UsageCase{"PageOverTheReport",
                  {"--report", "run.html", "--qc-page", "run.html", "C1"},
                  "",
                  "--qc-page run.html would overwrite the report"},
        UsageCase{"QcPictureIsAFolder",
                  {"--qc", "C1"},
                  "",
                  "the QC picture C1/C1_qc.png is a folder"},
        UsageCase{"PageIsAFolder",
                  {"--qc-page", "C1", "C1"},
                  "",
                  "--qc-page C1 is a folder"},
        UsageCase{"ScaleUnderTheStitchedImage",
                  {"--scale", "C1/C1.tiff", "C1"},
                  "",
                  "--scale C1/C1.tiff is the stitched image of C1, which the "
                  "run writes"}),
    [](const auto& info) { return info.param.label; });

TEST_F(BatchRunner, CoreFolderNamesThatCannotWorkAreRefusedBeforeTheRun) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  // The longest name a folder may have, whose batch log's name is too long.
  const std::string longName(255, 'L');
  makeCore(longName, {{"a.jpg", 0}, {"b.jpg", 1}});
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"C1", ""},
       "an empty core folder name (a blank line in a list of folders?)"},
      {{"C1", longName},
       "core folder name too long: " + longName +
           " (255 bytes: its batch log " + longName +
           "_log.txt would have 263, more than the 255 bytes a "
           "file name may have there)"}};
  for (const auto& [arguments, message] : cases) {
    for (const bool check : {false, true}) {
      std::vector<std::string> given = arguments;
      if (check) given.insert(given.begin(), "--check");
      const RunResult result = run(given);
      EXPECT_EQ(result.status, 2);
      EXPECT_NE(result.err.find("pellmora-batch: " + message),
                std::string::npos)
          << result.err;
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1_log.txt"));
}

TEST_F(BatchRunner, HelpExplainsEveryOption) {
  const RunResult result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* option :
       {"--scan", "--stack", "--archive", "--mask", "--vertical", "--accurate",
        "--scale FILE", "--report FILE", "--qc ", "--qc-page FILE",
        "Example"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

TEST_F(BatchRunner, VersionIsPrintedAndReported) {
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out,
            std::string("pellmora-batch ") + PELLMORA_VERSION + "\n");

  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  ::setenv("SLURM_JOB_ID", "4242", 1);
  ::setenv("SLURM_ARRAY_JOB_ID", "4240", 1);
  ::setenv("SLURM_ARRAY_TASK_ID", "3", 1);
  const RunResult result = run({"--report", "run.json", "C1"});
  for (const char* variable :
       {"SLURM_JOB_ID", "SLURM_ARRAY_JOB_ID", "SLURM_ARRAY_TASK_ID"}) {
    ::unsetenv(variable);
  }
  ASSERT_EQ(result.status, 0) << result.err;
  const json written = report();
  EXPECT_EQ(written.at("version"), PELLMORA_VERSION);
  EXPECT_EQ(written.at("slurm"), json({{"job_id", "4242"},
                                       {"array_job_id", "4240"},
                                       {"array_task_id", "3"}}));
  const std::string started = written.at("started");
  EXPECT_EQ(started.size(), std::string("2026-05-04T13:02:09Z").size());
  EXPECT_EQ(started.back(), 'Z');
}

TEST_F(BatchRunner, ReportOutsideSlurmHasNoSlurmIds) {
  for (const char* variable :
       {"SLURM_JOB_ID", "SLURM_ARRAY_JOB_ID", "SLURM_ARRAY_TASK_ID"}) {
    ::unsetenv(variable);
  }
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  ASSERT_EQ(run({"--report", "run.json", "C1"}).status, 0);
  EXPECT_FALSE(report().contains("slurm"));
}

// --check looks at everything, names what would fail and touches nothing:
// no image, no log, no report, no archive.
TEST_F(BatchRunner, CheckSaysWhatWouldBeDoneAndProcessesNothing) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  fs::create_directory(root_ / "archive");

  const RunResult ready =
      run({"--check", "--archive", "--report", "run.json", "C1"});
  EXPECT_EQ(ready.status, 0) << ready.err;
  EXPECT_EQ(ready.out,
            "Start Processing with \"Achive Images\"\n"
            "C1: stitch 2 images into C1/C1.tiff; archive into "
            "archive/C1.zip\n");
  EXPECT_EQ(ready.err, "checked 1 folder, processed nothing: ready to run\n");

  fs::remove(root_ / "archive");
  const RunResult notReady = run({"--check", "--archive", "C1"});
  EXPECT_EQ(notReady.status, 2);
  EXPECT_EQ(notReady.err,
            "pellmora-batch: archive folder not found: archive (ArchivePath in "
            "config.ini)\n"
            "checked 1 folder, processed nothing: not ready to run\n");

  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "C1"), {}), 2);
  EXPECT_FALSE(fs::exists(root_ / "run.json"));
}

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

// A lock file written as a run on another machine writes it: the folder
// fails, naming that run, and is left as it was; --force-unlock takes the
// lock over, and the lock file goes with the run.
TEST_F(BatchRunner, AFolderLockedByAnotherHostFailsUntilTheLockIsForced) {
  const fs::path core = makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  const std::string lock =
      "pellmora lock\nhost lab-pc-7\nprocess 4242\nstarted 1798700000\n";
  std::ofstream(core / ".pellmora.lock") << lock;
  // The check says so first, and the forced check is ready.
  const RunResult check = run({"--check", "C1"});
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.err.find("pellmora-batch: C1 is being stitched by process "
                           "4242 on host lab-pc-7 since "),
            std::string::npos)
      << check.err;
  EXPECT_EQ(run({"--check", "--force-unlock", "C1"}).status, 0);
  const RunResult refused = run({"--report", "run.json", "C1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("C1: Stitch failed: C1 is being stitched by "
                             "process 4242 on host lab-pc-7 since 2026-12-31 "
                             "06:53:20 UTC ("),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("give --force-unlock to take it over"),
            std::string::npos);
  EXPECT_EQ(readText(core / ".pellmora.lock"), lock);
  EXPECT_FALSE(fs::exists(core / "C1.tiff"));
  EXPECT_FALSE(fs::exists(core / "C1_log.txt"));

  const RunResult forced = run({"--force-unlock", "C1"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("Took over the lock of C1 from process 4242 on "
                            "host lab-pc-7 (since 2026-12-31 06:53:20 UTC) "
                            "(--force-unlock)"),
            std::string::npos)
      << forced.out;
  EXPECT_TRUE(fs::exists(core / "C1.tiff"));
  EXPECT_FALSE(fs::exists(core / ".pellmora.lock"));
}

// A damaged second frame of a two-frame core, in either placement mode.
struct DamagedFrameCase {
  const char* label;
  bool accurate;
  bool empty;  // cut to nothing; otherwise to nine tenths
};
void PrintTo(const DamagedFrameCase& c, std::ostream* os) { *os << c.label; }

class DamagedFrame : public BatchRunner,
                     public testing::WithParamInterface<DamagedFrameCase> {};

// A frame cut short decodes, its missing rows grey: its pair is stitched
// but suspect, with the decoder's words in the report and nowhere else. An
// empty frame is unreadable, and says so. Either way the run ends with 1.
TEST_P(DamagedFrame, MakesItsPairSuspectOrFailedWithTheReason) {
  const DamagedFrameCase& c = GetParam();
  const fs::path core = makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  const auto whole = fs::file_size(core / "b.jpg");
  const auto kept = c.empty ? 0 : whole * 9 / 10;
  fs::resize_file(core / "b.jpg", kept);
  std::vector<std::string> arguments = {"--report", "run.json", "C1"};
  if (c.accurate) arguments.insert(arguments.begin(), "--accurate");
  const RunResult result = run(arguments);
  EXPECT_EQ(result.status, 1) << result.err;
  const json pair = report().at("folders").at(0).at("pairs").at(0);
  if (c.empty) {
    EXPECT_EQ(pair.at("stitched"), false);
    EXPECT_EQ(pair.at("error"), "cannot read C1/b.jpg: empty file");
    EXPECT_NE(result.err.find("1 failed"), std::string::npos) << result.err;
    return;
  }
  EXPECT_EQ(pair.at("stitched"), true);
  EXPECT_EQ(pair.at("suspect"), json::array({"damaged_image"}));
  EXPECT_EQ(pair.at("warnings"),
            json::array({"C1/b.jpg: truncated at byte " + std::to_string(kept) +
                         ", its missing rows grey (libjpeg: Corrupt JPEG "
                         "data: premature end of data segment)"}));
  EXPECT_NE(result.err.find("1 suspect"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("truncated"), std::string::npos);
  EXPECT_EQ(readText(core / "C1_log.txt").find("truncated"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DamagedFrame,
    testing::Values(DamagedFrameCase{"cut_short", false, false},
                    DamagedFrameCase{"cut_short_accurate", true, false},
                    DamagedFrameCase{"empty", false, true},
                    DamagedFrameCase{"empty_accurate", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BatchRunner, AWholeJpegHasNoWarning) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  EXPECT_EQ(run({"--report", "run.json", "C1"}).status, 0);
  EXPECT_FALSE(
      report().at("folders").at(0).at("pairs").at(0).contains("warnings"));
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
