/*
 * Runs the whole stack operation in a temporary folder, with a test program in place of the
 * outside one. The tests build a core folder and a configuration text, call stack(), and then
 * compare what it left behind: stack.xml, the arguments the program recorded, the folders put on a
 * stitch queue and the message of an error. The fixture holds the folder, the recorder and the
 * queue that these checks share. Parameterized suites cover skipped folders, launch patterns and
 * failures before the script is written.
 */
#include "stages/stack/stack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "common/platform/system.h"
#include "config/stage_settings.h"
#include "pipeline/workers.h"
#include "stages/stack/recorded_arguments.h"
#include "stages/stack/test_files.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// Double quotes quote on POSIX systems and on Windows alike.
const std::string kStacker = std::string("\"") + PELLMORA_TEST_STACKER + "\"";
// Uses both placeholder forms, with and without braces. The closing tag follows $sourceFiles
// directly because the source lines end in line ends of their own.
const std::string kTemplate =
    "<Batch n=\"${batchLength}\" out=\"$outputPath\">\n$sourceFiles</Batch>\n";

// `text` with the system's line ends, which the script is written with.
std::string withLineEnds(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '\n') {
      result += platform::kLineEnd;
    } else {
      result += c;
    }
  }
  return result;
}

// Gives each test a fresh folder, recorder and queue, so nothing recorded or passed on by one test
// shows up in another.
class StackStage : public testing::Test {
 protected:
  // The settings of a configuration whose Zerene section holds `lines`.
  StackSettings config(const std::string& lines) {
    return stackSettingsFrom(
        Configuration::parse("[Zerene]\n" + lines, "config.ini"));
  }
  // Writes the template to the same template.xml each time, so a second call in one test replaces
  // the text that earlier settings point to.
  StackSettings config(const std::string& templateText,
                       const std::string& launchPath) {
    writeFile(folder_ / "template.xml", templateText);
    return config("TemplateFile = " + (folder_ / "template.xml") +
                  "\nLaunchPath = " + launchPath + "\n");
  }

  // Joins paths with "/" as stack() does, so that the returned path can be compared as text with
  // what the program and the queue received.
  std::string makeCore(const std::string& name,
                       const std::vector<std::string>& stackFolders) {
    const std::string core = folder_ / name;
    fs::create_directories(core);
    for (const std::string& stackFolder : stackFolders) {
      fs::create_directory(core + "/" + stackFolder);
    }
    return core;
  }

  // Empties the queue while reading it, so a second call gives just what was passed on since the
  // first.
  std::vector<std::string> passedOn() {
    std::vector<std::string> paths;
    while (!stitchQueue_.empty()) paths.push_back(stitchQueue_.take());
    return paths;
  }

  TemporaryFolder folder_;
  // Declared after folder_ because it is built from it: members are made in this order and
  // destroyed in reverse, so the environment variable goes before the folder does.
  RecordedArguments recorded_{folder_};
  StageQueue stitchQueue_;
  const PassOn toStitch_ = [this](const std::string& folder) {
    stitchQueue_.put(folder);
  };
};

// Two exposures of one position, each sharp on the half where the other is
// blurred.
void writeExposures(const std::string& stackFolder) {
  // 48 rows by 64 columns, which cv::Size writes the other way round, as 64 by 48.
  cv::Mat sharp(48, 64, CV_8UC3);
  cv::randu(sharp, 0, 255);
  cv::Mat blurred;
  cv::GaussianBlur(sharp, blurred, cv::Size(15, 15), 0);
  cv::Mat left = blurred.clone(), right = blurred.clone();
  // colRange is a view into the same pixels, so this copy changes left itself. It is also why left
  // and right are clones: plain copies of a cv::Mat would share the pixels of blurred.
  sharp.colRange(0, 32).copyTo(left.colRange(0, 32));
  sharp.colRange(32, 64).copyTo(right.colRange(32, 64));
  cv::imwrite(stackFolder + "/e1.jpg", left);
  cv::imwrite(stackFolder + "/e2.jpg", right);
}

TEST_F(StackStage, SampleTemplateStacksEveryFolderOfAnAwkwardlyNamedCore) {
  // Windows takes none of " < > \ in a file name.
  const std::string name = platform::kWindows
                               ? "core 7 R&D it's $HOME %PATH% ^x"
                               : "core \"7\" R&D <a> it's \\ $HOME";
  // Made in the order s2, s10 but expected in the script as s10, s2, since the names are sorted by
  // character.
  const std::string core = makeCore(name, {"s2", "s10"});
  writeExposures(core + "/s2");
  writeExposures(core + "/s10");
  stack(core,
        config("TemplateFile = " PELLMORA_SAMPLE_TEMPLATE "\nLaunchPath = " +
               kStacker + " -batch {{script}}\n"),
        toStitch_);
  EXPECT_EQ(passedOn(), std::vector<std::string>{core});
  // The marker is unquoted in LaunchPath, yet the path arrives as one argument in spite of its
  // spaces and other special characters.
  EXPECT_EQ(recorded_.arguments(),
            (std::vector<std::string>{"-batch", core + "/stack.xml"}));
  const std::string script = readFile(core + "/stack.xml");
  const std::string escaped =
      platform::kWindows ? "core 7 R&amp;D it's $HOME %PATH% ^x"
                         : "core &quot;7&quot; R&amp;D &lt;a&gt; it's \\ $HOME";
  // The core's path as the test made it, escaped where the name needs it.
  EXPECT_NE(script.find("<Source value=\"" + (folder_ / escaped) +
                        "/s10\"/>" + std::string(platform::kLineEnd) +
                        "<Source value=\""),
            std::string::npos)
      << script;
  // The program names each result after its stack folder and puts it into the core folder, the
  // outputPath of the script.
  for (const char* image : {"/s10.jpg", "/s2.jpg"}) {
    EXPECT_EQ(cv::imread(core + image).size(), cv::Size(64, 48)) << image;
  }
}

struct UnstackedCase {
  const char* label;
  std::vector<std::string> files;  // relative to the core folder
  friend void PrintTo(const UnstackedCase& c, std::ostream* os) {
    *os << c.label;
  }
};

// Joins the fixture's helpers with GetParam(), which TEST_P needs; StackStage itself stays usable
// with TEST_F.
class FolderWithoutStackFolders
    : public StackStage,
      public testing::WithParamInterface<UnstackedCase> {};

// A flat core, or a folder of stack cores chosen in their place: no script
// is written and the program is not run, but the folder goes on to the
// stitch stage.
TEST_P(FolderWithoutStackFolders, IsPassedOnUnstacked) {
  const std::string core = makeCore("core", {});
  for (const std::string& file : GetParam().files) {
    // The parent folders come from the file's path: "A1/S1/e1.jpg" makes A1 and S1 inside the
    // core, while "a.jpg" adds no folder.
    fs::create_directories(fs::path(core + "/" + file).parent_path());
    writeFile(core + "/" + file, "x");
  }
  const StageOutcome outcome =
      stack(core, config(kTemplate, kStacker + " {{script}}"), toStitch_);
  EXPECT_EQ(outcome.status, StageOutcome::Status::Skipped);
  EXPECT_EQ(outcome.message, kNoStackFolders);
  EXPECT_TRUE(outcome.passedOn);
  EXPECT_FALSE(fs::exists(core + "/stack.xml"));
  // The same file that RecordedArguments reads; the program would have created it on its first
  // run.
  EXPECT_FALSE(fs::exists(folder_ / "argv.bin"));  // the program never ran
  EXPECT_EQ(passedOn(), std::vector<std::string>{core});
}

// The first two cases have no subfolder at all. The third has A1 and B2, which hold no image
// themselves but have subfolders that do, so it reaches the second check in stack().
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderWithoutStackFolders,
    testing::Values(UnstackedCase{"FlatCore", {"a.jpg", "b.jpg"}},
                    UnstackedCase{"Empty", {}},
                    UnstackedCase{
                        "FolderOfStackCores",
                        {"A1/S1/e1.jpg", "A1/S2/e1.jpg", "B2/S1/e1.jpg"}}),
    [](const auto& info) { return info.param.label; });

TEST_F(StackStage, ProgressFollowsTheImagesTheProgramWrites) {
  const std::string core = makeCore("core", {"s1", "s2"});
  writeExposures(core + "/s1");
  writeExposures(core + "/s2");
  std::mutex mutex;
  std::vector<std::pair<int, int>> told;
  stack(core,
        config("TemplateFile = " PELLMORA_SAMPLE_TEMPLATE "\nLaunchPath = " +
               kStacker + " -batch {{script}}\n"),
        toStitch_, [&](int position, int positions) {
          // The lock keeps the list whole whichever thread the call comes on.
          std::lock_guard lock(mutex);
          told.emplace_back(position, positions);
        });
  // ASSERT rather than EXPECT, because front() on an empty vector is undefined. The list is read
  // without the lock, which relies on no progress call coming after stack() has returned.
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), std::make_pair(1, 2));
  for (const auto& [position, positions] : told) {
    EXPECT_EQ(positions, 2);
    EXPECT_GE(position, 1);
    EXPECT_LE(position, 2);
  }
}

struct LaunchCase {
  const char* label;
  // Each line has to end in a line end, since the TemplateFile key is appended directly after it.
  std::string settings;   // lines of the Zerene section besides the two keys
  std::string arguments;  // LaunchPath after the program
  std::vector<std::string> expected;  // "SCRIPT" stands for the script path
  friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.label; }
};

class StackLaunch : public StackStage,
                    public testing::WithParamInterface<LaunchCase> {};

TEST_P(StackLaunch, ProgramGetsExactlyTheseArguments) {
  const LaunchCase& c = GetParam();
  const std::string core = makeCore("core", {"s1"});
  // A template without placeholders is enough, as these cases look at the arguments and not at the
  // script.
  writeFile(folder_ / "template.xml", "x");
  stack(core,
        config(c.settings + "TemplateFile = " + (folder_ / "template.xml") +
               "\nLaunchPath = " + kStacker + " " + c.arguments + "\n"),
        toStitch_);
  std::vector<std::string> expected = c.expected;
  for (std::string& argument : expected) {
    const std::size_t at = argument.find("SCRIPT");
    // Replaces the six letters of SCRIPT once per argument and keeps the rest, so "xSCRIPT"
    // becomes "x" followed by the script's path.
    if (at != std::string::npos) argument.replace(at, 6, core + "/stack.xml");
  }
  EXPECT_EQ(recorded_.arguments(), expected);
  EXPECT_EQ(passedOn(), std::vector<std::string>{core});
  EXPECT_FALSE(fs::exists(folder_ / "ran"));
}

// An absent and an empty Install both give the folder "/", hence "/bin"; with "/opt/my stacker"
// the space stays inside one argument. The ShellMetacharacters words must arrive literally, ">"
// and "&&" included, which a command interpreter would have consumed. The last case has the
// program end with status 3, and the folder must still be passed on.
INSTANTIATE_TEST_SUITE_P(
    Cases, StackLaunch,
    testing::Values(
        LaunchCase{"NoScript", "", "--version", {"--version"}},
        LaunchCase{
            "ScriptTwice", "", "{{script}} x{{script}}", {"SCRIPT", "xSCRIPT"}},
        // Quoted as the system's command lines quote.
        LaunchCase{"QuotedWithSpaces",
                   "",
                   platform::kWindows ? R"("a  b" "c d" e" "f "" {{script}})"
                                      : R"('a  b' "c d" e\ f "" {{script}})",
                   {"a  b", "c d", "e f", "", "SCRIPT"}},
        LaunchCase{"ShellMetacharacters",
                   "",
                   "; touch ran $(touch ran) `touch ran` > ran && touch ran",
                   {";", "touch", "ran", "$(touch", "ran)", "`touch", "ran`",
                    ">", "ran", "&&", "touch", "ran"}},
        LaunchCase{"InstallAbsent", "", "{{Install}}bin", {"/bin"}},
        LaunchCase{"InstallEmpty", "Install =\n", "{{Install}}bin", {"/bin"}},
        LaunchCase{"InstallWithSpace",
                   "Install = /opt/my stacker\n",
                   "{{Install}}bin",
                   {"/opt/my stacker/bin"}},
        LaunchCase{"ErrorStatusStillPassesOn",
                   "",
                   "--exit-status 3",
                   {"--exit-status", "3"}}),
    [](const auto& info) { return info.param.label; });

struct FailureCase {
  const char* label;
  // The whole configuration text with its section header, unlike LaunchCase's settings, so that a
  // case can leave the section out.
  std::string zerene;  // the Zerene section; TEMPLATE is the template's path
  std::string templateText;
  std::string named;  // what the message must name; TEMPLATE as above
  friend void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class StackFailureBeforeScript
    : public StackStage,
      public testing::WithParamInterface<FailureCase> {};

TEST_P(StackFailureBeforeScript, LeavesTheOldScriptAndPassesNothingOn) {
  const FailureCase& c = GetParam();
  const std::string core = makeCore("core", {"s1"});
  // Known old content, so that the check at the end can tell an untouched script from a rewritten
  // one.
  writeFile(core + "/stack.xml", "old");
  const std::string templatePath = folder_ / "template.xml";
  writeFile(templatePath, c.templateText);
  const auto withTemplate = [&](std::string text) {
    // Searches from the start again after each replacement, so it relies on the path itself not
    // holding TEMPLATE. The key TemplateFile is left alone because the search minds case, and
    // "TEMPLATE.gone" becomes the path of a file that is not there.
    for (std::size_t at; (at = text.find("TEMPLATE")) != std::string::npos;) {
      text.replace(at, 8, templatePath);
    }
    return text;
  };
  // Stands outside the try block, so a missing section or key must not throw here; the error has
  // to come from stack() when it uses the setting.
  const StackSettings settings = stackSettingsFrom(
      Configuration::parse(withTemplate(c.zerene), "config.ini"));
  try {
    stack(core, settings, toStitch_);
    FAIL() << "expected a failure";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find(withTemplate(c.named)),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(readFile(core + "/stack.xml"), "old");
  EXPECT_TRUE(recorded_.arguments().empty());
  EXPECT_TRUE(passedOn().empty());
}

// Built from kStacker and so placed below it: strings like these are initialized from top to
// bottom within one source file.
const std::string kLaunch = "LaunchPath = " + kStacker + " {{script}}\n";

// In MalformedDollar the second line is two spaces, "cost:", a space, "5" and the dollar sign,
// which makes the dollar column 10. UnknownPlaceholder shows that a name is read to its full
// length: $batchLengths is not $batchLength followed by an "s".
INSTANTIATE_TEST_SUITE_P(
    Cases, StackFailureBeforeScript,
    testing::Values(
        FailureCase{"NoZereneSection", "[General]\nTemplateFile = TEMPLATE\n",
                    "x", "Zerene"},
        FailureCase{"NoTemplateFileKey", "[Zerene]\n" + kLaunch, "x",
                    "TemplateFile"},
        FailureCase{"TemplateFileMissing",
                    "[Zerene]\nTemplateFile = TEMPLATE.gone\n" + kLaunch, "x",
                    "TEMPLATE.gone"},
        FailureCase{"MalformedDollar",
                    "[Zerene]\nTemplateFile = TEMPLATE\n" + kLaunch,
                    "<a>\n  cost: 5$\n", "TEMPLATE: line 2, column 10"},
        FailureCase{"UnknownPlaceholder",
                    "[Zerene]\nTemplateFile = TEMPLATE\n" + kLaunch,
                    "$batchLengths", "$batchLengths"}),
    [](const auto& info) { return info.param.label; });

TEST_F(StackStage, FailureAfterTheScriptKeepsTheNewScript) {
  const std::string core = makeCore("core", {"s1"});
  writeFile(folder_ / "template.xml", kTemplate);
  const std::string missing = folder_ / "no such stacker";
  struct Case {
    const char* label;
    std::string launchLine;
    std::string named;
  };
  // Each of these errors arises after the script is written, since stack() reads LaunchPath,
  // splits it and starts the program after that. NotExecutable names the template, a file that
  // exists but is no program.
  std::vector<Case> cases = {
      {"NoLaunchPath", "", "LaunchPath"},
      {"NoSuchProgram",
       "LaunchPath = \"pellmora-no-such-stacker\" {{script}}\n",
       "pellmora-no-such-stacker"},
      {"NotExecutable", "LaunchPath = \"" + (folder_ / "template.xml") + "\"\n",
       folder_ / "template.xml"}};
  // A Windows command line has no unbalanced quote: one runs to its end.
  if (!platform::kWindows) {
    cases.push_back(
        {"UnbalancedQuote", "LaunchPath = " + kStacker + " 'open\n", "'open"});
  }
  for (const auto& c : cases) {
    // Removed before each case, so that the script found afterwards was written by this run and
    // not by the one before.
    fs::remove(core + "/stack.xml");
    try {
      stack(core,
            config("TemplateFile = " + (folder_ / "template.xml") + "\n" +
                   c.launchLine),
            toStitch_);
      // Unlike FAIL(), this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << c.label << ": expected a failure";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos)
          << c.label << ": " << error.what();
    }
    EXPECT_TRUE(fs::exists(core + "/stack.xml")) << c.label;
  }
  EXPECT_TRUE(passedOn().empty());
}

TEST_F(StackStage, ScriptThatCannotBeWrittenFailsBeforeTheRun) {
  // The subfolder takes the path the script needs. It also counts as a stack folder, so the core
  // is not skipped and the write is reached.
  const std::string core = makeCore("core", {"stack.xml"});
  try {
    stack(core, config(kTemplate, kStacker + " {{script}}"), toStitch_);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(core + "/stack.xml"),
              std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(recorded_.arguments().empty());
  EXPECT_TRUE(passedOn().empty());
}

TEST_F(StackStage, RunsOnAWorkerThreadFromStackQueueToStitchQueue) {
  const std::string core = makeCore("core", {"s1"});
  const StackSettings settings = config(kTemplate, kStacker + " {{script}}");
  StageQueues queues;
  queues.StackQueue.put(core);
  std::vector<std::string> printed;
  // The worker fills printed without a lock; the join below has to come before the list is read.
  std::thread worker([&] {
    runWorkerPass(
        queues.StackQueue,
        [&](const std::string& folder) {
          return stack(folder, settings, [&](const std::string& passed) {
            queues.StitchQueue.put(passed);
          });
        },
        "Stack", [&](const std::string& line) { printed.push_back(line); });
  });
  worker.join();
  // Nothing printed means the pass had no message to give about this folder.
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(queues.StitchQueue.take(), core);
  EXPECT_EQ(recorded_.arguments(),
            std::vector<std::string>{core + "/stack.xml"});
}

TEST_F(StackStage, RunningAgainReplacesTheScript) {
  const std::string core = makeCore("core", {"s1"});
  const StackSettings settings = config(kTemplate, kStacker);
  stack(core, settings, toStitch_);
  // s0 sorts before s1 and raises the count to 2, so a script left from the first run or merely
  // added to would not match.
  fs::create_directory(core + "/s0");
  stack(core, settings, toStitch_);
  EXPECT_EQ(readFile(core + "/stack.xml"),
            withLineEnds("<Batch n=\"2\" out=\"" + core + "/\">\n<Source value=\"" +
                         core + "/s0\"/>\n<Source value=\"" + core +
                         "/s1\"/>\n</Batch>\n"));
  EXPECT_EQ(passedOn(), (std::vector<std::string>{core, core}));
}

}  // namespace
}  // namespace pellmora
