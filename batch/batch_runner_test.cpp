// End-to-end tests of pellmora-batch: each builds small synthetic cores in
// its own folder, runs the real executable there and reads what it printed
// and wrote.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "batch/batch_runner_fixture.h"
#include "common/platform/file.h"
#include "pipeline/list_display.h"
#include "testing/environment.h"
#include "testing/long_folder.h"

namespace pellmora {
namespace {

// The names of the archive's entries, in name order.
std::vector<std::string> zipEntryNames(const fs::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(utf8Text(archive).c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) {
    // Googletest's fatal assertions work only in functions that return void, so the failure is
    // recorded without stopping and an empty list goes back. A caller that compares it with the
    // expected names then fails as well.
    ADD_FAILURE() << "cannot open " << utf8Text(archive) << ": " << error;
    return {};
  }
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    // The name belongs to the open archive, so it is copied into a string before the archive is
    // closed.
    names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
  }
  // Closes the archive without writing anything back to it.
  zip_discard(zip);
  // Sorts by character code, which any expected list must follow: "C1/C1.tiff" comes before
  // "C1/C1_log.txt" because '.' is below '_', and both come before "C1/a.jpg" because capitals are
  // below small letters.
  std::sort(names.begin(), names.end());
  return names;
}

// One core for StitchedCore. Each tile is a file name with its place number; in every case below
// the numbers rise in the order in which the names must be stitched, so a wrong name order would
// also join the wrong neighbours.
struct CoreCase {
  const char* label;
  std::string folder;
  std::vector<std::pair<std::string, int>> tiles;
  std::vector<std::string> subfolders;  // named like images, never taken
  // Reaches the argument, the listed image paths and the summary line, but not the expected output
  // paths, which are built from the bare folder name.
  std::string argumentEnd;              // appended to the folder argument
  std::vector<std::string> stitched;    // the file names, in stitching order
  // Googletest finds this by argument-dependent lookup and prints the label when a case fails;
  // otherwise it would fall back to dumping the struct's bytes.
  friend void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.label; }
};

class StitchedCore : public BatchRunner,
                     public testing::WithParamInterface<CoreCase> {};

// Runs one core and holds its four accounts of the work against each other: standard output, the
// stitched image, the batch log and the JSON report.
TEST_P(StitchedCore, GivesTheLinesTheImageTheLogAndAnAgreeingReport) {
  const CoreCase& core = GetParam();
  const fs::path folder = makeCore(core.folder, core.tiles);
  for (const std::string& sub : core.subfolders) {
    // A folder with an image's name and a real tile inside. Taking the folder as an image, or
    // looking into it, would change the list of images checked below.
    fs::create_directories(folder / sub);
    writeTile(folder / sub / "inner.jpg", 0);
  }
  // With argumentEnd "/", the argument is "A12/" and the first image is listed as "A12//a.jpg",
  // while the output is still expected in folder "A12" under the name "A12.tiff".
  const std::string argument = core.folder + core.argumentEnd;
  const RunResult result = run({"--report", "run.json", argument});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  std::vector<std::string> images;
  for (const std::string& name : core.stitched) {
    images.push_back(argument + "/" + name);
  }
  const std::string output = joined(core.folder, core.folder + ".tiff");
  const std::string log = joined(core.folder, core.folder + "_log.txt");
  const std::vector<std::string> out = linesOf(result.out);
  // Looks for the image list as a whole line; the output path and the log path must be the two
  // lines right after it.
  const auto list = std::find(out.begin(), out.end(), listDisplay(images));
  ASSERT_NE(list, out.end()) << result.out;
  // Three lines must remain from the list onwards, or the reads of list[1] and list[2] would go
  // past the end.
  ASSERT_GE(out.end() - list, 3);
  EXPECT_EQ(list[1], output);
  EXPECT_EQ(list[2], "Logging to: " + log);

  // OpenCV returns an empty image, not an error, when a file is missing or unreadable, so
  // emptiness is checked before the size.
  const cv::Mat stitchedImage = cv::imread((root_ / output).string());
  ASSERT_FALSE(stitchedImage.empty());
  // Wider than a single tile, so at least one more tile was joined to the first.
  EXPECT_GT(stitchedImage.cols, kTileWidth);
  const std::string logText = readLog(root_ / log);
  EXPECT_TRUE(logText.starts_with("Beginning batch processing for: " + output +
                                  "\nMasking is: False\n"))
      << logText;
  // A row of n images has n - 1 pairs: the four images of CharacterCodeOrder give "Order: stitched
  // 3 of 3 pairs". The text is compared whole, so nothing else may appear on standard error.
  EXPECT_EQ(result.err, argument + ": stitched " +
                            std::to_string(images.size() - 1) + " of " +
                            std::to_string(images.size() - 1) + " pairs\n");

  // Here and below, at() throws when a key or element is missing, and googletest turns that into a
  // failure of the test.
  const json folderReport = report().at("folders").at(0);
  EXPECT_EQ(folderReport.at("images"), images);
  EXPECT_EQ(folderReport.at("output"), output);
  EXPECT_EQ(folderReport.at("log"), log);
  // The figures of each pair are written twice, in the report and in the log, and the two must not
  // drift apart.
  EXPECT_EQ(pairsOfReport(folderReport), pairsOfLog(logText));
  EXPECT_EQ(folderReport.at("stages").at(0).at("status"), "succeeded");
  EXPECT_EQ(folderReport.at("pairs_suspect"), 0);
  // There is one placement per image, not per pair, so the first image has one too.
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

// Checks what --accurate adds to the report: a method and its evidence for each pair, and a
// measured and a placed position for each image.
TEST_F(BatchRunner, AccuratePlacementReportsMethodsAndPositions) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
  const RunResult result = run({"--accurate", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const json written = report();
  EXPECT_EQ(written.at("options").at("accurate"), true);
  const json folderReport = written.at("folders").at(0);
  // The log carries the same offsets as the report, fractions included.
  const std::string logText = readLog(root_ / "C1" / "C1_log.txt");
  // A copy that can be changed: the three fields that belong to the report alone are checked and
  // then erased, so that what is left can be compared with the pairs read from the log.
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
  // The first image is the origin from which the other positions are counted.
  EXPECT_EQ(positions.at(0).at("placed"), json::array({0, 0}));
  for (const json& image : positions) {
    // The measured position may have a fraction, and the placed one is its nearest whole number
    // with halves going up: 2.5 gives 3 and -2.5 gives -2. std::round would give -3 for the
    // latter, so it cannot stand in for floor(x + 0.5).
    const double x = image.at("measured").at(0);
    const double y = image.at("measured").at(1);
    EXPECT_EQ(image.at("placed").at(0), std::floor(x + 0.5));
    EXPECT_EQ(image.at("placed").at(1), std::floor(y + 0.5));
  }
  // The tiles were laid out in name order, so the third must lie to the right of the second.
  EXPECT_GT(positions.at(2).at("measured").at(0),
            positions.at(1).at("measured").at(0));
}

// In the first case c.JPG is left out for its capitals and x.jpg for being a folder. In
// CharacterCodeOrder, "Img3" leads because 'I' is below 'i', "img1.jpg" precedes "img10.jpg"
// because '.' is below '0', and "img10" precedes "img2" because '1' is below '2'. The labels
// become part of the test names, so they must be unique and hold no spaces or punctuation.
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
  // The two macros must expand to string literals, because they are joined to their neighbours
  // merely by standing next to them.
  writeConfig(std::string("[Processing]\nCoreCount = 2\n[Zerene]\n") +
              "TemplateFile = " PELLMORA_SAMPLE_TEMPLATE
              "\n"
              "LaunchPath = " PELLMORA_TEST_STACKER " {{script}}\n");
  // Both exposures of a stack have the same place number, 0 for S1 and 1 for S2, so merging leaves
  // two neighbouring tiles for the stitch.
  makeCore(
      "C1",
      {{"S1/e1.jpg", 0}, {"S1/e2.jpg", 0}, {"S2/e1.jpg", 1}, {"S2/e2.jpg", 1}});
  const RunResult result = run({"--stack", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // The newlines at both ends pin whole lines: the list must name the merged images, not the
  // exposures, and the output path must follow it directly.
  EXPECT_NE(result.out.find("\n['C1/S1.jpg', 'C1/S2.jpg']\n" +
                            joined("C1", "C1.tiff") + "\n"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(cv::imread((root_ / "C1" / "C1.tiff").string()).empty());
  // Four exposures became two images, hence a single pair.
  EXPECT_EQ(result.err, "C1: stacked, stitched 1 of 1 pairs\n");
  const json stages = report().at("folders").at(0).at("stages");
  // Exactly two stages, in the order they ran; no archive stage is reported when none was asked
  // for.
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages.at(0).at("stage"), "Stack");
  EXPECT_EQ(stages.at(1).at("stage"), "Stitch");
  EXPECT_EQ(stages.at(1).at("status"), "succeeded");
}

// S1 and S2 hold two exposures and S3 holds one, which is the mismatch the scan has to name.
TEST_F(BatchRunner, ScanPrintsItsReportAndStitchesNothing) {
  makeCore("C1", {{"S1/e1.jpg", 0},
                  {"S1/e2.jpg", 0},
                  {"S2/e1.jpg", 1},
                  {"S2/e2.jpg", 1},
                  {"S3/e1.jpg", 2}});
  const RunResult result = run({"--scan", "--report", "run.json", "C1"});
  // A mismatch is a finding of the scan, not a failure of the run, so the status is still 0.
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.starts_with("Starting Scan\n")) << result.out;
  EXPECT_NE(result.out.find("File count mismatch in: C1/S3"), std::string::npos)
      << result.out;
  // No batch log in the folder: the run ended with the scan and did not go on to the stitch.
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1_log.txt"));
  EXPECT_EQ(result.err, "C1: scanned\n");
  EXPECT_EQ(report().at("folders").at(0).at("stages").at(0).at("stage"),
            "Scan");
}

// One option and the trace it must leave, either as a line in the batch log or in the shape of the
// stitched image.
struct CheckBoxCase {
  const char* label;
  std::vector<std::string> options;
  // Handed to writeTile for both tiles, which are then drawn upright instead of lying.
  bool standingTiles;
  // Compared with complete lines, so it has to be the full text of one.
  std::string logLine;  // a line the batch log must hold
  // A height above 0 also makes the test demand exit status 0.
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
  // Written for every case, though one alone names it. It lies in the run's folder, so the bare
  // name "ruler.png" finds it, and it is as tall as a tile. OpenCV orders channels blue, green,
  // red, so the colour is pure red.
  cv::imwrite((root_ / "ruler.png").string(),
              cv::Mat(kTileHeight, 40, CV_8UC3, cv::Scalar(0, 0, 255)));
  std::vector<std::string> arguments = option.options;
  arguments.push_back("C1");
  const RunResult result = run(arguments);
  const std::vector<std::string> log = linesOf(readLog(core / "C1_log.txt"));
  // The log is searched before the exit status is looked at, since the line alone tells whether
  // the option arrived.
  EXPECT_NE(std::find(log.begin(), log.end(), option.logLine), log.end())
      << result.out;
  if (option.outputRows > 0) {
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Exactly one tile height: the tiles were turned to lie and then joined side by side.
    EXPECT_EQ(cv::imread((core / "C1.tiff").string()).rows, option.outputRows);
  }
}

// For VerticalCore the log line holds only because --mask is absent; the height is what shows that
// the option took effect.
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

// The folder's own output, C1.tiff, lies beside the tiles during the second run and must neither
// be listed as an input nor survive with its old content.
TEST_F(BatchRunner, SecondRunReplacesBothOutputsAndSkipsTheOldImage) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  ASSERT_EQ(run({"C1"}).status, 0);
  const std::string firstLog = readText(root_ / "C1" / "C1_log.txt");
  // Spoils the image on purpose: if the second run left it alone, it could not be read at the end.
  std::ofstream(root_ / "C1" / "C1.tiff") << "not an image";
  // Opening the stream empties the file, so the first log is written back with one more line. A
  // run that appended to the log, or left it alone, would leave "old line" in it.
  std::ofstream(root_ / "C1" / "C1_log.txt") << firstLog << "old line\n";

  const RunResult second = run({"C1"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("['C1/a.jpg', 'C1/b.jpg']\n"), std::string::npos);
  // Equal to the last byte, so the log of an unchanged core must not hold anything that differs
  // between runs, such as a time.
  EXPECT_EQ(readText(root_ / "C1" / "C1_log.txt"), firstLog);
  EXPECT_FALSE(cv::imread((root_ / "C1" / "C1.tiff").string()).empty());
}

TEST_F(BatchRunner, StitchedCoreIsArchivedWithItsOutputs) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  // The archive folder has to exist beforehand; RefusedRun's ArchiveFolderMissing case shows that
  // the run is otherwise refused.
  fs::create_directories(root_ / "archive");
  const RunResult result = run({"--archive", "--report", "run.json", "C1"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(
      result.out.find("\nZipping to: " + joined("archive", "C1.zip") + "\n"),
      std::string::npos)
      << result.out;
  // A zip file keeps its entry names as plain text even when the contents are compressed, so
  // searching the raw bytes is enough to find them.
  const std::string zip = readText(root_ / "archive" / "C1.zip");
  // The stitched image and the log are products of the same run, so finding them shows that
  // archiving came after the stitch.
  for (const char* entry : {"C1/a.jpg", "C1/C1.tiff", "C1/C1_log.txt"}) {
    EXPECT_NE(zip.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(result.err, "C1: stitched 1 of 1 pairs, archived\n");
  const json stages = report().at("folders").at(0).at("stages");
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages.at(1).at("stage"), "Archive");
  EXPECT_EQ(stages.at(1).at("status"), "succeeded");
}

// Core folders whose paths are longer than Windows' MAX_PATH (given
// relative to the run's folder, with "/") are stitched, scanned and archived
// as any other: the archive holds exactly the core's files, never those of
// another folder.
TEST_F(BatchRunner, CoreFolderWithALongPathIsStitchedScannedAndArchived) {
  // Asks for 280 more than the root's own length, so that the path relative to the root is already
  // too long by itself.
  const LongFolder deep(root_, utf8Text(root_).size() + 280);
  // The generic form has "/" on every platform, as the expected output lines below do.
  const std::string folder =
      utf8Text(deep.path().lexically_relative(root_).generic_u8string());
  // Without this guard the test could pass on a short path and prove nothing about long ones.
  ASSERT_GT(folder.size(), 260u);
  const std::string stitchedCore = folder + "/C1";
  makeCore(stitchedCore, {{"a.jpg", 0}, {"b.jpg", 1}});
  // Lies beside the stitched core, so an archive that strayed outside its own folder would pick up
  // files of C2.
  const std::string scannedCore = folder + "/C2";
  makeCore(scannedCore, {{"S1/e1.jpg", 0},
                         {"S1/e2.jpg", 0},
                         {"S2/e1.jpg", 1},
                         {"S2/e2.jpg", 1},
                         {"S3/e1.jpg", 2}});
  fs::create_directories(root_ / "archive");

  const RunResult stitched = run({"--archive", stitchedCore});
  ASSERT_EQ(stitched.status, 0) << stitched.out << stitched.err;
  EXPECT_EQ(stitched.err, stitchedCore + ": stitched 1 of 1 pairs, archived\n");
  EXPECT_NE(stitched.out.find(listDisplay(
                {stitchedCore + "/a.jpg", stitchedCore + "/b.jpg"})),
            std::string::npos)
      << stitched.out;
  // The lists are compared whole, so a surplus entry fails as a missing one does. The entries
  // start with "C1/", the last part of the path, and carry nothing of the long folders above it.
  EXPECT_EQ(zipEntryNames(root_ / "archive" / "C1.zip"),
            (std::vector<std::string>{"C1/C1.tiff", "C1/C1_log.txt", "C1/a.jpg",
                                      "C1/b.jpg"}));

  const RunResult scanned = run({"--scan", scannedCore});
  ASSERT_EQ(scanned.status, 0) << scanned.out << scanned.err;
  EXPECT_NE(scanned.out.find("File count mismatch in: " + scannedCore + "/S3"),
            std::string::npos)
      << scanned.out;
  EXPECT_EQ(scanned.err, scannedCore + ": scanned\n");
}

TEST_F(BatchRunner, ArchivingSwitchedOffIsNoFailure) {
  // The word NULL as the path switches archiving off. No archive folder is created here, and the
  // run must not ask for one.
  writeConfig("[General]\nArchivePath = NULL\n[Processing]\nCoreCount = 1\n");
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  const RunResult result = run({"--archive", "C1"});
  // Although --archive was given, leaving the archive out counts as success; the warning and the
  // summary line tell the user.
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
  // One image lies in the core folder itself. The two in S1 are not counted, so there is no pair
  // to stitch.
  makeCore("One", {{"a.jpg", 0}, {"S1/a.jpg", 0}, {"S1/b.jpg", 1}});
  fs::create_directories(root_ / "archive");
  // Archiving is asked for as well, to show that it is left out when the stitch is skipped.
  const RunResult result = run({"--archive", "--report", "run.json", "One"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Only the two lines of "Start Processing"; the stitch stage prints none.
  EXPECT_EQ(result.out, "['a.jpg']\nOne\n");
  EXPECT_FALSE(fs::exists(root_ / "One" / "One.tiff"));
  EXPECT_FALSE(fs::exists(root_ / "One" / "One_log.txt"));
  EXPECT_TRUE(fs::is_empty(root_ / "archive"));
  EXPECT_EQ(result.err, "One: not stitched: fewer than two .jpg images\n");
  const json stages = report().at("folders").at(0).at("stages");
  // Just the skipped stitch is reported; the archive that was asked for gets no stage of its own.
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_EQ(stages.at(0).at("status"), "skipped");
}

// Walks along the pairs and rebuilds from them what the report should say in total: how many
// failed, how many are suspect and which images have a place.
TEST_F(DamagedCore, ReportFlagsTheFailedPairsAndTheFalseContactAfterThem) {
  const fs::path core = makeDamagedCore();
  const RunResult result = run({"--report", "run.json", "C1"});
  // Some pairs were stitched and some were not; that is status 1, and the report repeats the same
  // number.
  EXPECT_EQ(result.status, 1);
  const json written = report();
  EXPECT_EQ(written.at("exit_status"), 1);
  const json folder = written.at("folders").at(0);
  EXPECT_EQ(folder.at("stages").at(0).at("status"), "partial");
  const json pairs = folder.at("pairs");
  // Six images in a row give five pairs, and the loop and the summary line below count on that.
  ASSERT_EQ(pairs.size(), 5u);
  // Pair 1 joins the second image to the third, c.jpg, which is the damaged one.
  EXPECT_EQ(pairs.at(1).at("stitched"), false);
  EXPECT_EQ(pairs.at(1).at("error"),
            "cannot read C1/c.jpg: not a JPEG or PNG image");
  int failed = 0, suspect = 0;
  // The first image has its place without any pair; the others enter as the second image of a
  // stitched pair.
  std::vector<std::string> placed = {"C1/a.jpg"};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const json& pair = pairs.at(i);
    // Looks one pair back. The test for i > 0 comes first because i - 1 would wrap round to a huge
    // index for the first pair.
    const bool afterFailure = i > 0 && !pairs.at(i - 1).at("stitched");
    if (!pair.at("stitched")) {
      ++failed;
      // Suspicion is about stitched pairs, so a failed one carries an empty list, not a missing
      // field.
      EXPECT_EQ(pair.at("suspect"), json::array()) << "pair " << i;
      continue;
    }
    placed.push_back(pair.at("second"));
    if (afterFailure) {
      ++suspect;
      ASSERT_FALSE(pair.at("suspect").empty()) << "pair " << i;
      // The first reason must be this one; others may follow it.
      EXPECT_EQ(pair.at("suspect").at(0), "after_failed_pair");
    } else {
      // Pairs of overlapping tiles: clean figures, nothing suspect.
      EXPECT_EQ(pair.at("suspect"), json::array()) << "pair " << i;
      EXPECT_GE(pair.at("good_matches"), 10) << "pair " << i;
      EXPECT_LT(pair.at("spread_x"), 1.0) << "pair " << i;
      EXPECT_NEAR(pair.at("overlap"), 0.375, 0.01) << "pair " << i;
    }
  }
  // Without this count the test could pass even if no stitched pair had followed a failed one.
  EXPECT_EQ(suspect, 1);
  EXPECT_EQ(folder.at("pairs_failed"), failed);
  EXPECT_EQ(folder.at("pairs_suspect"), suspect);
  // If two pairs had failed, the line would read "C1: stitched 3 of 5 pairs (2 failed, 1
  // suspect)".
  EXPECT_EQ(result.err, "C1: stitched " + std::to_string(5 - failed) +
                            " of 5 pairs (" + std::to_string(failed) +
                            " failed, 1 suspect)\n");
  std::vector<std::string> placements;
  for (const json& p : folder.at("placements")) {
    placements.push_back(p.at("image"));
  }
  // Compares both names and order: an image whose pair failed must not appear among the
  // placements.
  EXPECT_EQ(placements, placed);
  EXPECT_EQ(folder.at("placements").at(0).at("x"), 0);
  EXPECT_FALSE(fs::exists(core / "C1_qc.png"));
}

// Runs a damaged and a clean core together, which puts failed, suspect and good seams on one page.
TEST_F(DamagedCore, QcPictureAndRunPageShowEverySeam) {
  const fs::path core = makeDamagedCore();
  makeCore("Clean", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
  const RunResult result =
      run({"--qc-page", "night.html", "--report", "run.json", "C1", "Clean"});
  // One damaged core is enough to give the whole run status 1, though the clean one beside it
  // still gets its picture.
  EXPECT_EQ(result.status, 1) << result.err;
  const cv::Mat picture = cv::imread((core / "C1_qc.png").string());
  ASSERT_FALSE(picture.empty());
  // Pins the exact width, so a change to the width of the QC picture has to be made here as well.
  EXPECT_EQ(picture.cols, 2350);
  // --qc is not given: --qc-page by itself makes the run write the picture of each core.
  EXPECT_FALSE(cv::imread((root_ / "Clean" / "Clean_qc.png").string()).empty());
  EXPECT_EQ(report().at("folders").at(0).at("qc_picture"),
            joined("C1", "C1_qc.png"));

  const std::string page = readText(root_ / "night.html");
  // The picture's path is relative to the page, which lies in the run's folder above C1.
  EXPECT_NE(page.find("<img class=\"qc\" src=\"C1/C1_qc.png\""),
            std::string::npos);
  EXPECT_NE(page.find("<tr class=\"failed\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"suspect\">"), std::string::npos);
  EXPECT_NE(page.find("after_failed_pair"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing to fetch
}

// One way for a run to go wrong after it has started, in contrast to UsageCase, whose runs are
// refused beforehand with status 2.
struct FailureCase {
  const char* label;
  std::vector<std::string> options;
  // Called with the finished core folder just before the run, to break one thing in it.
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
  // The case's options come first and the core folder last.
  arguments.insert(arguments.end(), {"--report", "run.json", "C1"});
  const RunResult result = run(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find(GetParam().outputLine), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find(GetParam().summaryLine), std::string::npos)
      << result.err;
  // The report is written even though the run failed.
  const json written = report();
  EXPECT_EQ(written.at("exit_status"), 1);
  // The pairs, failed or not, are reported as the log tells them.
  EXPECT_EQ(pairsOfReport(written.at("folders").at(0)),
            pairsOfLog(readLog(core / "C1_log.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCore,
    testing::Values(
        FailureCase{"PairFails",
                    {},
                    [](const fs::path& core) {
                      // Opening the file empties it, so b.jpg keeps its name and is still taken as
                      // an image, but can no longer be decoded.
                      std::ofstream(core / "b.jpg") << "not an image";
                    },
                    "Error stitching C1/a.jpg and C1/b.jpg",
                    "C1: stitched 0 of 1 pairs (1 failed), no output image"},
        FailureCase{"OutputCannotBeWritten",
                    {},
                    [](const fs::path& core) {
                      // A folder stands where the output file should go. That stops the writing
                      // for any user, whereas a read-only folder would not stop an administrator.
                      fs::create_directories(core / "C1.tiff");
                    },
                    "Stitch failed on C1: ",
                    "C1: Stitch failed: "}),
    [](const auto& info) { return info.param.label; });

// One command line that is refused before any work. RefusedRun and ClashingPath share this type.
struct UsageCase {
  const char* label;
  std::vector<std::string> arguments;
  // Empty keeps the configuration the fixture provides. The "-" is understood by RefusedRun alone;
  // ClashingPath would write it to the file as text.
  std::string config;  // config.ini; "-" for none at all
  // Part of what appears on standard error. In ClashingPath it must come directly after the
  // program's name and colon.
  std::string message;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }
};

class RefusedRun : public BatchRunner,
                   public testing::WithParamInterface<UsageCase> {};

TEST_P(RefusedRun, ExitsWithStatusTwoBeforeDoingAnything) {
  // C1 is a sound core, so the case's own mistake is the one thing that can stop the run.
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  if (GetParam().config == "-") {
    fs::remove(root_ / "config.ini");
  } else if (!GetParam().config.empty()) {
    writeConfig(GetParam().config);
  }
  const RunResult result = run(GetParam().arguments);
  EXPECT_EQ(result.status, 2);
  // A refusal speaks on standard error alone; standard output stays empty.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1_log.txt"));
}

// In MissingFolder the first folder is fine and the second is absent: one bad argument holds back
// the whole run, including the good folder before it.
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
  // A known text in place of an image, so that the end of the test can tell whether a refused run
  // touched it.
  std::ofstream(core / "C1.tiff") << "an earlier run's image";
  fs::create_directory(core / "C1_qc.png");  // in the way of a QC picture
  if (!GetParam().config.empty()) writeConfig(GetParam().config);
  // Keeps the bytes of a tile that one case names as its report, for comparison after both runs.
  const std::string image = readText(core / "a.jpg");
  // The same arguments are given twice, plain and with --check in front, and both must end with
  // status 2 and the same message.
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

// Puts the archive in the run's own folder, where C1.zip can clash with a report named "C1.zip",
// and does without a separate "archive" folder.
const std::string kArchiveHere =
    "[General]\nBrowsePath = .\nArchivePath = .\n[Processing]\nCoreCount = 2\n";

// Paths are compared by the file they lead to but quoted as given: "./C1/../C1/new.jpg" is found
// to lie in C1, and "C1/" keeps its slash in the message. new.jpg does not exist yet, but would
// count as an image of the core once written. A page named night.html brings a second file,
// night_with_pictures.html, which can clash too.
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
        UsageCase{"PagesCopyToMailOverTheReport",
                  {"--report", "night_with_pictures.html", "--qc-page",
                   "night.html", "C1"},
                  "",
                  "--qc-page night_with_pictures.html would overwrite the "
                  "report"},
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
        UsageCase{
            "QcPictureIsAFolder",
            {"--qc", "C1"},
            "",
            "the QC picture " + joined("C1", "C1_qc.png") + " is a folder"},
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
  // The word for what a file name's length is counted in differs by platform, so the expected
  // message takes it from there.
  const std::string unit = platform::kFileNameUnit;
  // In both cases C1 is in order and comes first. The suffix "_log.txt" has 8 characters, so a
  // 255-character folder name gives a log name of 255 + 8 = 263.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"C1", ""},
       "an empty core folder name (a blank line in a list of folders?)"},
      {{"C1", longName},
       "core folder name too long: " + longName + " (255 " + unit +
           ": its batch log " + longName +
           "_log.txt would have 263, more "
           "than the 255 " +
           unit + " a file name may have there)"}};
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
  // Not even the good folder was begun, although it stood before the bad name.
  EXPECT_FALSE(fs::exists(root_ / "C1" / "C1_log.txt"));
}

TEST_F(BatchRunner, HelpExplainsEveryOption) {
  // Help needs no core folder and ends with 0, whereas leaving the folder out otherwise is a usage
  // error with status 2.
  const RunResult result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  // The space in "--qc " matters: without it, the text of --qc-page would satisfy the search too.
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
  // Declared outside the block because it is used after it; the three variables live just long
  // enough for the run to start with them in its environment.
  RunResult result;
  {
    const EnvironmentVariable job("SLURM_JOB_ID", "4242");
    const EnvironmentVariable arrayJob("SLURM_ARRAY_JOB_ID", "4240");
    const EnvironmentVariable arrayTask("SLURM_ARRAY_TASK_ID", "3");
    result = run({"--report", "run.json", "C1"});
  }
  ASSERT_EQ(result.status, 0) << result.err;
  const json written = report();
  EXPECT_EQ(written.at("version"), PELLMORA_VERSION);
  // The ids are reported as strings, just as the environment holds them, so a number 4242 would
  // not match.
  EXPECT_EQ(written.at("slurm"), json({{"job_id", "4242"},
                                       {"array_job_id", "4240"},
                                       {"array_task_id", "3"}}));
  const std::string started = written.at("started");
  // The time itself changes with each run, so its length is compared with that of a sample, 20
  // characters, and the final Z that marks UTC is checked.
  EXPECT_EQ(started.size(), std::string("2026-05-04T13:02:09Z").size());
  EXPECT_EQ(started.back(), 'Z');
}

TEST_F(BatchRunner, ReportOutsideSlurmHasNoSlurmIds) {
  // The tests may themselves be running as a Slurm job, so the three variables are taken away
  // rather than assumed to be absent.
  const EnvironmentVariable job("SLURM_JOB_ID", std::nullopt);
  const EnvironmentVariable arrayJob("SLURM_ARRAY_JOB_ID", std::nullopt);
  const EnvironmentVariable arrayTask("SLURM_ARRAY_TASK_ID", std::nullopt);
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  ASSERT_EQ(run({"--report", "run.json", "C1"}).status, 0);
  // The key is left out altogether, not written as an empty object.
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
  // Compared whole, spelling included, so a change to any of these messages has to be made here
  // too.
  EXPECT_EQ(ready.out,
            "Start Processing with \"Achive Images\"\n"
            "C1: stitch 2 images into " +
                joined("C1", "C1.tiff") + "; archive into " +
                joined("archive", "C1.zip") + "\n");
  EXPECT_EQ(ready.err, "checked 1 folder, processed nothing: ready to run\n");

  // Removing the archive folder turns the same core from ready to not ready, and the check ends
  // with the status 2 of a refused run.
  fs::remove(root_ / "archive");
  const RunResult notReady = run({"--check", "--archive", "C1"});
  EXPECT_EQ(notReady.status, 2);
  EXPECT_EQ(notReady.err,
            "pellmora-batch: archive folder not found: archive (ArchivePath in "
            "config.ini)\n"
            "checked 1 folder, processed nothing: not ready to run\n");

  // Counts what lies in the folder: just the two tiles, so neither check left a file of any kind
  // there.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "C1"), {}), 2);
  EXPECT_FALSE(fs::exists(root_ / "run.json"));
}

// A lock file written as a run on another machine writes it: the folder
// fails, naming that run, and is left as it was; --force-unlock takes the
// lock over, and the lock file goes with the run.
TEST_F(BatchRunner, AFolderLockedByAnotherHostFailsUntilTheLockIsForced) {
  const fs::path core = makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  // The start is in seconds since 1970. 1798700000 is 24800 seconds into 31 December 2026, that is
  // 6 h 53 min 20 s, which gives the 06:53:20 UTC expected below.
  const std::string lock =
      "pellmora lock\nhost lab-pc-7\nprocess 4242\nstarted 1798700000\n";
  // Binary mode keeps the line ends as they are on Windows, so that the file can later be compared
  // byte for byte.
  std::ofstream(core / ".pellmora.lock", std::ios::binary) << lock;
  // The check says so first, and the forced check is ready.
  const RunResult check = run({"--check", "C1"});
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.err.find("pellmora-batch: C1 is being stitched by process "
                           "4242 on host lab-pc-7 since "),
            std::string::npos)
      << check.err;
  // Being ready under --force-unlock must not remove the lock: the plain run that follows still
  // has to find it.
  EXPECT_EQ(run({"--check", "--force-unlock", "C1"}).status, 0);
  const RunResult refused = run({"--report", "run.json", "C1"});
  // In a real run a locked folder is a failure of that folder, status 1, while the check reported
  // it with status 2.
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
  // The forced run did the whole work, and afterwards no lock is left to stop the next one.
  EXPECT_TRUE(fs::exists(core / "C1.tiff"));
  EXPECT_FALSE(fs::exists(core / ".pellmora.lock"));
}

// A damaged second frame of a two-frame core, in either placement mode.
struct DamagedFrameCase {
  const char* label;
  bool accurate;
  bool empty;  // cut to nothing; otherwise to nine tenths
};
// Lets googletest print the label instead of the raw bytes of the struct.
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
  // Multiplying before dividing matters in whole numbers: 1005 bytes give 9045 / 10 = 904, while 9
  // / 10 worked out first would give 0.
  const auto kept = c.empty ? 0 : whole * 9 / 10;
  // Cuts the end off the file and leaves its beginning, header included, unless everything is cut.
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
    // A failed pair has no suspicion or warning to look at, so the checks for the shortened frame
    // do not apply.
    return;
  }
  EXPECT_EQ(pair.at("stitched"), true);
  // The exact list: the damage is the one reason, and the pair's match must not be doubted on
  // other grounds.
  EXPECT_EQ(pair.at("suspect"), json::array({"damaged_image"}));
  // The byte named is the new length of the file: a frame cut to 904 bytes is reported as
  // truncated at byte 904.
  EXPECT_EQ(pair.at("warnings"),
            json::array({"C1/b.jpg: truncated at byte " + std::to_string(kept) +
                         ", its missing rows grey (libjpeg: Corrupt JPEG "
                         "data: premature end of data segment)"}));
  // The pair counts as stitched, yet it is suspect, and that alone raises the exit status to 1.
  EXPECT_NE(result.err.find("1 suspect"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("truncated"), std::string::npos);
  EXPECT_EQ(readText(core / "C1_log.txt").find("truncated"), std::string::npos);
}

// Covers both kinds of damage in both placement modes, since the reason must reach the report
// either way.
INSTANTIATE_TEST_SUITE_P(
    Frames, DamagedFrame,
    testing::Values(DamagedFrameCase{"cut_short", false, false},
                    DamagedFrameCase{"cut_short_accurate", true, false},
                    DamagedFrameCase{"empty", false, true},
                    DamagedFrameCase{"empty_accurate", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The counterpart to DamagedFrame: for sound images the "warnings" key is missing, not present
// with an empty list.
TEST_F(BatchRunner, AWholeJpegHasNoWarning) {
  makeCore("C1", {{"a.jpg", 0}, {"b.jpg", 1}});
  EXPECT_EQ(run({"--report", "run.json", "C1"}).status, 0);
  EXPECT_FALSE(
      report().at("folders").at(0).at("pairs").at(0).contains("warnings"));
}

}  // namespace
}  // namespace pellmora
