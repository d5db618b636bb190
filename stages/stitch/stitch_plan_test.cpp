// The names and paths of a folder's stitch under the separator rules of
// either platform, so that the Windows rules are proven on any system.
#include "stages/stitch/stitch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

// One folder path, the rules to read it under and the three results expected. Every case is
// planned from the same two image names, so `images` differs between cases only in its folder
// prefix.
struct PlanCase {
  const char* label;
  PathRules rules;
  std::string folder;
  std::vector<std::string> images;  // expected, in order
  std::string outputPath;
  std::string logPath;
  // GoogleTest finds this overload by argument-dependent lookup and prints the label where it
  // would otherwise dump the struct's bytes.
  friend void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.label; }
};

class PlanFromImageNames : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanFromImageNames, NamesTheOutputsAfterTheFolder) {
  const PlanCase& c = GetParam();
  // The names go in as b, a while every case expects a, b, so a plan that kept the given order
  // would fail.
  const StitchPlan plan =
      planFromImageNames(c.folder, {"b.jpg", "a.jpg"}, c.rules);
  EXPECT_EQ(plan.images, c.images);
  EXPECT_EQ(plan.outputPath, c.outputPath);
  EXPECT_EQ(plan.logPath, c.logPath);
}

// Image paths keep the folder as typed and add "/", so "D:/cores/A12/" gives
// "D:/cores/A12//a.jpg". The output paths drop trailing separators first and join with the rules'
// own separator. Under the POSIX rules a backslash separates nothing: the last component of
// `/data/cores\A12\` is `cores\A12\`, which returns whole in the output name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanFromImageNames,
    testing::Values(
        PlanCase{"WindowsExample",
                 kWindowsPaths,
                 "D:/cores/A12",
                 {"D:/cores/A12/a.jpg", "D:/cores/A12/b.jpg"},
                 R"(D:/cores/A12\A12.tiff)",
                 R"(D:/cores/A12\A12_log.txt)"},
        PlanCase{"WindowsBackslashes",
                 kWindowsPaths,
                 R"(D:\cores\A12)",
                 {R"(D:\cores\A12/a.jpg)", R"(D:\cores\A12/b.jpg)"},
                 R"(D:\cores\A12\A12.tiff)",
                 R"(D:\cores\A12\A12_log.txt)"},
        PlanCase{"WindowsTrailingSlash",
                 kWindowsPaths,
                 "D:/cores/A12/",
                 {"D:/cores/A12//a.jpg", "D:/cores/A12//b.jpg"},
                 R"(D:/cores/A12\A12.tiff)",
                 R"(D:/cores/A12\A12_log.txt)"},
        PlanCase{"WindowsTrailingSeparatorsOfBothKinds",
                 kWindowsPaths,
                 R"(D:\cores/A12\/\)",
                 {R"(D:\cores/A12\/\/a.jpg)", R"(D:\cores/A12\/\/b.jpg)"},
                 R"(D:\cores/A12\A12.tiff)",
                 R"(D:\cores/A12\A12_log.txt)"},
        PlanCase{"WindowsSharedFolder",
                 kWindowsPaths,
                 R"(\\lab\cores\A 12)",
                 {R"(\\lab\cores\A 12/a.jpg)", R"(\\lab\cores\A 12/b.jpg)"},
                 R"(\\lab\cores\A 12\A 12.tiff)",
                 R"(\\lab\cores\A 12\A 12_log.txt)"},
        PlanCase{"PosixExample",
                 kPosixPaths,
                 "D:/cores/A12",
                 {"D:/cores/A12/a.jpg", "D:/cores/A12/b.jpg"},
                 "D:/cores/A12/A12.tiff",
                 "D:/cores/A12/A12_log.txt"},
        PlanCase{"PosixTrailingSlashes",
                 kPosixPaths,
                 "/data/cores/A12//",
                 {"/data/cores/A12///a.jpg", "/data/cores/A12///b.jpg"},
                 "/data/cores/A12/A12.tiff",
                 "/data/cores/A12/A12_log.txt"},
        PlanCase{"PosixBackslashIsPartOfTheName",
                 kPosixPaths,
                 R"(/data/cores\A12\)",
                 {R"(/data/cores\A12\/a.jpg)", R"(/data/cores\A12\/b.jpg)"},
                 R"(/data/cores\A12\/cores\A12\.tiff)",
                 R"(/data/cores\A12\/cores\A12\_log.txt)"}),
    [](const auto& info) { return info.param.label; });

TEST(PlanFolderStitch, TakesFilesEndingInLowerCaseJpgInNameOrder) {
  const TemporaryFolder folder;
  // ".jpg" counts because the whole name ends that way, although std::filesystem sees no extension
  // in it; "c.JPG" fails on case alone.
  for (const char* file :
       {"img2.jpg", "img10.jpg", "Img3.jpg", "c.JPG", ".jpg", "notes.txt"}) {
    // The content is no JPEG, so the plan has to go by names. Each temporary stream closes at the
    // end of its statement, before the folder is listed.
    std::ofstream(folder / file) << "x";
  }
  // A folder with a matching name, which must not appear among the images.
  std::filesystem::create_directory(folder / "stack.jpg");
  const std::string core = utf8Text(folder.path());
  const std::optional<StitchPlan> plan = planFolderStitch(core);
  // Stops the test here when there is no plan, since the lines below dereference it.
  ASSERT_TRUE(plan);
  // Names compare by character code, not by number or letter: '.' (46) comes before 'I' (73) and
  // 'I' before 'i' (105), and "img10" before "img2" because '1' is less than '2'.
  EXPECT_EQ(plan->images, (std::vector<std::string>{
                              core + "/.jpg", core + "/Img3.jpg",
                              core + "/img10.jpg", core + "/img2.jpg"}));
  const std::string name = utf8Text(folder.path().filename());
  EXPECT_EQ(plan->outputPath,
            core + platformPathRules().separator + name + ".tiff");
}

}  // namespace
}  // namespace pellmora
