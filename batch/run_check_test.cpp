/*
 * Runs checkRun on a table of cases against a real folder tree and compares the plan and the
 * problems as whole lists, order included. The tree's location is known only while a test runs, so
 * settings and expected texts hold placeholders that placed() fills in just before use. Each case
 * names its flags and settings, while the tree stays the same for all of them. The test ends by
 * looking for an archive or stitched image, since a check must leave neither behind.
 */
#include "batch/run_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "stages/stitch/stitch_plan.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// A case: the options, what config.ini gives the stages, and what the check
// must say. "@" in a text stands for the case's own temporary folder, "|"
// for the separator that joins an output's name to its folder on this
// platform.
struct CheckCase {
  // Also becomes the test's name through the lambda at the end of the table, so it must be unique
  // and hold only letters, digits and underscores.
  const char* label;
  std::vector<std::string> flags;  // --stack, --archive, --scan
  Setting templateFile;
  Setting launchPath;
  Setting archiveFolder;
  std::vector<std::string> plan;
  std::vector<std::string> problems;
  // GoogleTest finds this by argument-dependent lookup and shows the label when a case fails, in
  // place of the struct's raw bytes.
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }
};

// With root "/tmp/t" and separator '/', "@/C1|C1.tiff" becomes "/tmp/t/C1/C1.tiff". The two marks
// are kept apart because the core folders are given with "/" on every platform, while the name of
// an output is joined with the platform's own separator.
std::string placed(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
    text.replace(at, 1, root);
  }
  std::replace(text.begin(), text.end(), '|', platformPathRules().separator);
  return text;
}

// An unavailable setting has no text to fill in and throws when asked for it. It is rebuilt with
// the same message, so that checkRun meets the same failure and the message can be expected word
// for word among the problems.
Setting placed(const Setting& setting, const std::string& root) {
  try {
    return Setting(placed(setting.text(), root));
  } catch (const SettingUnavailable& reason) {
    return Setting::unavailable(reason.what());
  }
}

// GoogleTest makes a new fixture object for each case, so every case starts from a freshly built
// tree and cannot see what another one left.
class CheckRun : public testing::TestWithParam<CheckCase> {
 protected:
  // @/C1 holds three images and two stack folders, @/C2 one image; the
  // stack template @/stack.xml, the stacking program @/stacker.exe and the
  // archive folder @/archives exist.
  void SetUp() override {
    // S1 and S2 stay empty: a stack folder is counted in the plan without having any images. C1
    // itself is created on the way.
    fs::create_directories(root_ / "C1" / "S1");
    fs::create_directories(root_ / "C1" / "S2");
    fs::create_directories(root_ / "C2");
    fs::create_directories(root_ / "archives");
    for (const char* image : {"C1/a.jpg", "C1/b.jpg", "C1/c.jpg", "C2/a.jpg"}) {
      // Text in place of image data shows that the plan counts images by name. The temporary
      // stream closes at the end of the statement, so the file is complete before the check runs.
      std::ofstream(root_ / image) << "not decoded by the check";
    }
    std::ofstream(root_ / "stack.xml") << "<template/>";
    // A program that the check finds on any system.
    std::ofstream(root_ / "stacker.exe") << "";
    // A newly written file has no execute permission on POSIX systems, so it is added here; the
    // ".exe" ending serves Windows.
    fs::permissions(root_ / "stacker.exe", fs::perms::owner_exec,
                    fs::perm_options::add);
  }

  // Must stay declared before root_, which is initialized from it: members are initialized in the
  // order of their declaration.
  TemporaryFolder folder_;
  const fs::path root_ = folder_.path();
};

TEST_P(CheckRun, SaysWhatEachFolderWouldGetAndWhatWouldFail) {
  const CheckCase& c = GetParam();
  const std::string root = root_.string();
  BatchOptions options;
  options.coreFolders = {root + "/C1", root + "/C2"};
  for (const std::string& flag : c.flags) {
    // Flags are matched one by one and others are passed over, so a case that uses a new flag
    // needs a line here too.
    if (flag == "--stack") options.stack = true;
    if (flag == "--archive") options.archive = true;
    if (flag == "--scan") options.scan = true;
  }
  const StackSettings stack{placed(c.templateFile, root), Setting(""),
                            placed(c.launchPath, root)};
  const ArchiveSettings archive{placed(c.archiveFolder, root)};

  const RunCheck check = checkRun(options, stack, archive);

  std::vector<std::string> plan, problems;
  for (const std::string& line : c.plan) plan.push_back(placed(line, root));
  for (const std::string& line : c.problems) {
    problems.push_back(placed(line, root));
  }
  // EXPECT rather than ASSERT, so a failing case shows the differences in both lists at once. The
  // order counts: for the problems it is template, program, archive folder, then whatever the
  // folders add.
  EXPECT_EQ(check.plan, plan);
  EXPECT_EQ(check.problems, problems);
  EXPECT_TRUE(fs::is_empty(root_ / "archives"));
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1.tiff"));
}

// Working settings for the cases that are about something else. They keep their "@" until the test
// passes them through placed(), because no folder exists yet when these constants are made.
const Setting kTemplate("@/stack.xml");
const Setting kProgram("@/stacker.exe -batchScript {{script}}");
const Setting kArchives("@/archives");

// C1 and C2 differ on purpose: C1 has enough images to stitch and two stack folders, C2 has one
// image and none. So each case also shows the small side: "passed over" is no problem, a folder
// passed over is still archived, and zero stack folders are counted like any other number. Cases
// with a broken setting still expect a plan line for both folders, as a problem does not end the
// check.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRun,
    testing::Values(
        CheckCase{"StitchOnly",
                  {},
                  kTemplate,
                  kProgram,
                  kArchives,
                  {"Start Processing with no check box",
                   "@/C1: stitch 3 images into @/C1|C1.tiff",
                   "@/C2: fewer than two .jpg images, passed over"},
                  {}},
        CheckCase{"StackAndArchiveReady",
                  {"--stack", "--archive"},
                  kTemplate,
                  kProgram,
                  kArchives,
                  {"Start Processing with \"Stack Images\", \"Achive Images\"",
                   "@/C1: stack 2 stack folders, then stitch the stacked "
                   "images; archive into @/archives|C1.zip",
                   "@/C2: stack 0 stack folders, then stitch the stacked "
                   "images; archive into @/archives|C2.zip"},
                  {}},
        CheckCase{"StackTemplateAndProgramMissing",
                  {"--stack"},
                  Setting("@/gone.xml"),
                  Setting("@/Zerene/ZereneStacker {{script}}"),
                  kArchives,
                  {"Start Processing with \"Stack Images\"",
                   "@/C1: stack 2 stack folders, then stitch the stacked "
                   "images",
                   "@/C2: stack 0 stack folders, then stitch the stacked "
                   "images"},
                  {"stack template not found: @/gone.xml",
                   "stacking program not found: @/Zerene/ZereneStacker"}},
        CheckCase{"LaunchPathWithoutProgramInPath",
                  {"--stack"},
                  kTemplate,
                  Setting("no-such-stacker-anywhere {{script}}"),
                  kArchives,
                  {"Start Processing with \"Stack Images\"",
                   "@/C1: stack 2 stack folders, then stitch the stacked "
                   "images",
                   "@/C2: stack 0 stack folders, then stitch the stacked "
                   "images"},
                  {"stacking program not found: no-such-stacker-anywhere"}},
        CheckCase{"SettingsNotInConfigIni",
                  {"--stack", "--archive"},
                  Setting::unavailable("config.ini: no key 'TemplateFile'"),
                  Setting::unavailable("config.ini: no key 'LaunchPath'"),
                  Setting::unavailable("config.ini: no key 'ArchivePath'"),
                  {"Start Processing with \"Stack Images\", \"Achive Images\"",
                   "@/C1: stack 2 stack folders, then stitch the stacked "
                   "images; archive would fail",
                   "@/C2: stack 0 stack folders, then stitch the stacked "
                   "images; archive would fail"},
                  {"config.ini: no key 'TemplateFile'",
                   "config.ini: no key 'LaunchPath'",
                   "config.ini: no key 'ArchivePath'"}},
        CheckCase{
            "ArchiveFolderMissing",
            {"--archive"},
            kTemplate,
            kProgram,
            Setting("@/gone"),
            {"Start Processing with \"Achive Images\"",
             "@/C1: stitch 3 images into @/C1|C1.tiff; archive into "
             "@/gone|C1.zip",
             "@/C2: fewer than two .jpg images, passed over; archive "
             "into @/gone|C2.zip"},
            {"archive folder not found: @/gone (ArchivePath in config.ini)"}},
        CheckCase{"ArchivingSwitchedOff",
                  {"--archive"},
                  kTemplate,
                  kProgram,
                  Setting("NULL"),
                  {"Start Processing with \"Achive Images\"",
                   "@/C1: stitch 3 images into @/C1|C1.tiff; no archive "
                   "(ArchivePath is NULL)",
                   "@/C2: fewer than two .jpg images, passed over; no archive "
                   "(ArchivePath is NULL)"},
                  {}},
        CheckCase{"Scan",
                  {"--scan"},
                  kTemplate,
                  kProgram,
                  kArchives,
                  {"Scan for Problems", "@/C1: scan 2 stack folders",
                   "@/C2: scan 0 stack folders"},
                  {}}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
