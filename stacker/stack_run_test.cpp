// pellmora-stack's work end to end on generated stack folders: what it
// prints, its exit status, and what it leaves in the output folder.
#include "stacker/stack_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <thread>

#include "common/platform/system.h"
#include "stacker/test_images.h"
#include "stages/stack/test_files.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The size of the generated exposures; the expected message of the DifferentSizes case spells it
// out as 160x120.
const cv::Size kSize(160, 120);

// Lists every entry, hidden ones too, so comparing the whole set also reveals a temporary file
// left behind.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A failed ASSERT_TRUE returns from this helper only; the test is marked as failed but goes on.
void writeJpeg(const std::string& path, const cv::Mat& image) {
  ASSERT_TRUE(cv::imwrite(path, image, {cv::IMWRITE_JPEG_QUALITY, 95}));
}

// A script with one batch and one task. The placeholder in the output name stands for the source
// folder's name, so S0003 gives S0003.jpg. Paths go into the XML unescaped and must hold no
// character that needs escaping there.
std::string scriptFor(const std::string& output,
                      const std::vector<std::string>& sources) {
  std::string text = "<StackingBatch version=\"1\"><Batch><Sources>\n";
  for (const std::string& source : sources) {
    text += "<Source value=\"" + source + "\"/>\n";
  }
  return text + "</Sources><Tasks><Task><OutputFolder value=\"" + output +
         "/\"/><OutputName value=\"{source folder name}.jpg\"/>"
         "</Task></Tasks></Batch></StackingBatch>\n";
}

struct RunResult {
  int status;
  std::vector<std::string> output;
  std::vector<std::string> errors;
};

// Runs the stacker in this process with default settings and keeps the lines of each sink apart.
// The sinks push to plain vectors, although runner threads call them, because runStacker never
// calls two at once.
RunResult runOn(const std::vector<std::string>& arguments) {
  RunResult run;
  run.status = runStacker(
      arguments, [&](const std::string& line) { run.output.push_back(line); },
      [&](const std::string& line) { run.errors.push_back(line); });
  return run;
}

// How a stack folder is filled, and what a run on it must give.
struct FolderCase {
  std::string name;
  std::function<void(const std::string& folder)> fill;
  int status;
  std::string printed;  // the line on standard output, or empty
  std::string error;    // part of a line on standard error, or empty
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

// Each case fills one folder S0003 and states the status, the printed line and the error that a
// run on it must give.
class StackRunOnFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(StackRunOnFolder, PrintsAndWritesWhatItShould) {
  const TemporaryFolder core;
  // The source folder lies in the folder that also takes the result, so a success adds S0003.jpg
  // beside S0003.
  const std::string source = core / "S0003";
  fs::create_directory(source);
  GetParam().fill(source);
  // Taken after filling and compared after the run: stacking must add nothing to a source folder
  // and remove nothing from it.
  const std::set<std::string> sourceBefore = namesIn(source);
  writeFile(core / "stack.xml", scriptFor(core.path().string(), {source}));

  const RunResult run = runOn({core / "stack.xml"});

  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(namesIn(source), sourceBefore);
  // No printed line stands for a failed folder, which must leave no result and no temporary file.
  if (GetParam().printed.empty()) {
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(namesIn(core.path().string()),
              (std::set<std::string>{"S0003", "stack.xml"}));
  } else {
    EXPECT_THAT(run.output, ElementsAre(GetParam().printed));
    EXPECT_EQ(namesIn(core.path().string()),
              (std::set<std::string>{"S0003", "S0003.jpg", "stack.xml"}));
    // Reading the result back shows that it is a real image; an unreadable file would give the
    // size 0x0.
    EXPECT_EQ(cv::imread(core / "S0003.jpg").size(), kSize);
  }
  if (GetParam().error.empty()) {
    EXPECT_TRUE(run.errors.empty());
  } else {
    ASSERT_FALSE(run.errors.empty());
    // The last line is the one checked, since warnings about single exposures come before the
    // folder's failure. With every exposure damaged, two warnings precede it.
    EXPECT_THAT(run.errors.back(), HasSubstr(source));
    EXPECT_THAT(run.errors.back(), HasSubstr(GetParam().error));
  }
}

// Writes E1.jpg to E<count>.jpg, all made from the same scene.
void exposures(const std::string& folder, int count) {
  const auto images = bandExposures(texturedScene(kSize, 1), count);
  for (int k = 0; k < count; ++k) {
    writeJpeg(folder + "/E" + std::to_string(k + 1) + ".jpg", images[k]);
  }
}

// Keeps the first half, so the file still begins as a JPEG but its data stops early.
void cutShort(const std::string& path) {
  fs::resize_file(path, fs::file_size(path) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackRunOnFolder,
    ::testing::Values(
        FolderCase{"FiveExposures", [](auto f) { exposures(f, 5); }, 0,
                   "Stacked S0003 (5 exposures) -> S0003.jpg", ""},
        FolderCase{"OneExposure", [](auto f) { exposures(f, 1); }, 0,
                   "Stacked S0003 (1 exposure) -> S0003.jpg", ""},
        FolderCase{"Empty", [](auto) {}, 1, "", "no readable .jpg exposures"},
        FolderCase{"OtherFilesOnly",
                   [](auto f) {
                     // Both files still hold sound JPEG data at the end; only the names E1.JPG and
                     // E2.png keep them out, as the extension must be exactly ".jpg".
                     exposures(f, 2);
                     // In two steps: a system whose names ignore case
                     // may keep a name that a rename changes only in case.
                     fs::rename(f + "/E1.jpg", f + "/E1.tmp");
                     fs::rename(f + "/E1.tmp", f + "/E1.JPG");
                     fs::rename(f + "/E2.jpg", f + "/E2.png");
                   },
                   1, "", "no readable .jpg exposures"},
        FolderCase{"DamagedExposure",
                   [](auto f) {
                     exposures(f, 3);
                     // Damage to one of three leaves two, so the run succeeds with status 0 and a
                     // warning.
                     cutShort(f + "/E2.jpg");
                   },
                   0, "Stacked S0003 (2 exposures) -> S0003.jpg",
                   "E2.jpg is damaged"},
        FolderCase{"NotAJpeg",
                   [](auto f) {
                     exposures(f, 3);
                     // Text fails for another reason than a cut file, and the message says so.
                     writeFile(f + "/E3.jpg", "not a picture");
                   },
                   0, "Stacked S0003 (2 exposures) -> S0003.jpg",
                   "E3.jpg is not a readable JPEG image"},
        FolderCase{"EveryExposureDamaged",
                   [](auto f) {
                     exposures(f, 2);
                     cutShort(f + "/E1.jpg");
                     // An empty file counts as damaged like the others, not as a fatal read error.
                     writeFile(f + "/E2.jpg", "");
                   },
                   1, "", "no readable .jpg exposures"},
        FolderCase{"DifferentSizes",
                   [](auto f) {
                     exposures(f, 2);
                     // One size that differs fails the whole folder; the exposure is not just left
                     // out as a damaged one would be.
                     writeJpeg(f + "/E3.jpg", texturedScene({80, 60}, 1));
                   },
                   1, "",
                   "different sizes: E1.jpg is 160x120, E3.jpg is 80x60"}),
    [](const auto& info) { return info.param.name; });

TEST(StackRun, CopiesASingleExposureThroughUnchanged) {
  const TemporaryFolder core;
  fs::create_directory(core / "S1");
  exposures(core / "S1", 1);
  writeFile(core / "stack.xml", scriptFor(core.path().string(), {core / "S1"}));
  EXPECT_EQ(runOn({core / "stack.xml"}).status, 0);
  // Compares bytes, not pixels: decoding and encoding again could give a similar picture but would
  // not be a copy.
  EXPECT_EQ(readFile(core / "S1.jpg"), readFile(core / "S1/E1.jpg"));
}

TEST(StackRun, ReplacesAnEarlierResult) {
  const TemporaryFolder core;
  fs::create_directory(core / "S1");
  exposures(core / "S1", 2);
  // Not an image, so the size check below can pass only if this file was replaced.
  writeFile(core / "S1.jpg", "old");
  writeFile(core / "stack.xml", scriptFor(core.path().string(), {core / "S1"}));
  EXPECT_EQ(runOn({core / "stack.xml"}).status, 0);
  EXPECT_EQ(cv::imread(core / "S1.jpg").size(), kSize);
}

TEST(StackRun, StacksEveryFolderOfEveryScriptAndFailsForTheBadOnes) {
  const TemporaryFolder core;
  std::vector<std::string> sources;
  for (const std::string name : {"S1", "S2", "S3", "S4"}) {
    sources.push_back(core / name);
    fs::create_directory(sources.back());
    // S3 stays empty and is the one folder that must fail.
    if (name != "S3") exposures(sources.back(), 3);
  }
  writeFile(core / "a.xml", scriptFor(core.path().string(),
                                      {sources[0], sources[1], sources[2]}));
  writeFile(core / "b.xml", scriptFor(core.path().string(), {sources[3]}));
  RunResult run = runOn({core / "a.xml", core / "b.xml"});
  // One failed folder makes the status 1, although the three others were stacked, S4 from the
  // second script among them.
  EXPECT_EQ(run.status, 1);
  // Folders finish in no fixed order, so the lines are sorted before they are compared.
  std::sort(run.output.begin(), run.output.end());
  EXPECT_THAT(run.output, ElementsAre("Stacked S1 (3 exposures) -> S1.jpg",
                                      "Stacked S2 (3 exposures) -> S2.jpg",
                                      "Stacked S4 (3 exposures) -> S4.jpg"));
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_THAT(run.errors[0], HasSubstr(sources[2]));
}

// Folders finish on several threads at once, and their lines reach sinks
// that take no lock of their own.
TEST(StackRun, NeverCallsItsSinksFromTwoThreadsAtOnce) {
  const TemporaryFolder core;
  std::vector<std::string> sources;
  for (int i = 1; i <= 8; ++i) {
    sources.push_back(core / ("S" + std::to_string(i)));
    fs::create_directory(sources.back());
    exposures(sources.back(), 2);
    writeFile(sources.back() + "/E3.jpg", "");  // a warning for each folder
  }
  writeFile(core / "stack.xml", scriptFor(core.path().string(), sources));
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::vector<std::string> lines;
  // Serves as both sinks, so a printed line and a warning must not overlap either. It counts the
  // calls in progress and keeps the highest count.
  const OutputSink slowSink = [&](const std::string& line) {
    const int now = ++inside;
    mostInside = std::max(mostInside.load(), now);
    // Stays inside long enough that a call from another thread would overlap it and raise the
    // count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines.push_back(line);
    --inside;
  };
  EXPECT_EQ(runStacker({core / "stack.xml"}, slowSink, slowSink, {.threads = 4}),
            0);
  EXPECT_EQ(mostInside, 1);
  // Each of the eight folders gives one warning and one printed line: 8 + 8 = 16. A lost line
  // would show here.
  EXPECT_EQ(lines.size(), 16u);
}

TEST(StackRun, TwoFoldersOfOneNameDoNotShareAResult) {
  const TemporaryFolder core;
  for (const std::string name : {"a", "b"}) {
    // The / operator binds before +, so this is the path of a or b with "/S1" added;
    // create_directories makes the parent as well.
    fs::create_directories(core / name + "/S1");
    exposures(core / name + "/S1", 2);
  }
  writeFile(core / "stack.xml",
            scriptFor(core.path().string(), {core / "a/S1", core / "b/S1"}));
  const RunResult run = runOn({core / "stack.xml"});
  EXPECT_EQ(run.status, 1);
  // One folder is stacked and the other refused, rather than the second result silently taking the
  // place of the first.
  EXPECT_EQ(run.output.size(), 1u);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_THAT(run.errors[0], HasSubstr("would replace that of"));
}

// An empty list of sources is a valid script: no job means no failure, so the status is 0 and
// nothing is printed.
TEST(StackRun, AScriptWithoutSourcesStacksNothing) {
  const TemporaryFolder core;
  writeFile(core / "stack.xml", scriptFor(core.path().string(), {}));
  const RunResult run = runOn({core / "stack.xml"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.output.empty());
  EXPECT_TRUE(run.errors.empty());
}

// The arguments of a run that must be refused, and part of the first error line it must give.
struct BadRunCase {
  std::string name;
  std::vector<std::string> scripts;  // file names in the core folder
  std::string error;
  friend void PrintTo(const BadRunCase& c, std::ostream* os) { *os << c.name; }
};

class StackRunRefuses : public ::testing::TestWithParam<BadRunCase> {};

// A bad command line or script ends the run with status 2 before any folder
// is stacked, even one of a good script named first.
TEST_P(StackRunRefuses, BeforeStackingAnything) {
  const TemporaryFolder core;
  fs::create_directory(core / "S1");
  exposures(core / "S1", 2);
  writeFile(core / "good.xml", scriptFor(core.path().string(), {core / "S1"}));
  // Well-formed XML with another root element, so it is refused for what it is and not for broken
  // syntax.
  writeFile(core / "other.xml", "<ZereneBatch/>");
  std::vector<std::string> arguments;
  for (const std::string& name : GetParam().scripts) {
    // Options go through as they stand; the other names become paths in the core folder. none.xml
    // is never written, which makes it the missing script.
    arguments.push_back(name.starts_with("-") ? name : core / name);
  }
  const RunResult run = runOn(arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.output.empty());
  ASSERT_FALSE(run.errors.empty());
  // The first line holds the reason; after an unknown option the usage text follows as a second
  // line.
  EXPECT_THAT(run.errors[0], HasSubstr(GetParam().error));
  // good.xml comes first in two of the cases, so a run that stacked while still reading scripts
  // would leave this file.
  EXPECT_FALSE(fs::exists(core / "S1.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackRunRefuses,
    ::testing::Values(
        BadRunCase{"NoScript", {}, "Usage: pellmora-stack SCRIPT..."},
        BadRunCase{
            "UnknownOption", {"--fast", "good.xml"}, "unknown option --fast"},
        BadRunCase{"MissingScript",
                   {"good.xml", "none.xml"},
                   "cannot read stack script"},
        BadRunCase{
            "NotOurScript", {"good.xml", "other.xml"}, "not <StackingBatch>"}),
    [](const auto& info) { return info.param.name; });

// The executable itself: its exit status and what it prints.
TEST(StackExecutable, ExitsWithTheStatusOfTheRun) {
  const TemporaryFolder core;
  fs::create_directory(core / "S1");
  exposures(core / "S1", 2);
  writeFile(core / "good.xml", scriptFor(core.path().string(), {core / "S1"}));
  writeFile(core / "other.xml", "<ZereneBatch/>");
  // A separate process also covers main: the passing of arguments, the console output and the
  // status returned to the system.
  const ProcessResult good =
      runProcess({PELLMORA_STACK_EXECUTABLE, core / "good.xml"});
  EXPECT_EQ(good.status, 0);
  // Its standard output is text, with the system's line ends.
  EXPECT_EQ(good.output, "Stacked S1 (2 exposures) -> S1.jpg" +
                             std::string(platform::kLineEnd));
  const ProcessResult other =
      runProcess({PELLMORA_STACK_EXECUTABLE, core / "other.xml"});
  EXPECT_EQ(other.status, 2);
  EXPECT_THAT(other.output, HasSubstr("not <StackingBatch>"));
}

}  // namespace
}  // namespace pellmora
