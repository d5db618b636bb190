#include "stages/scan/problem_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/stage_queue.h"
#include "pipeline/workers.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// A fresh folder of its own for one test, removed with everything in it.

// Writes a uniform image of `colour` (blue, green, red). The bytes are PNG
// whatever the name says, so every pixel reads back as exactly `colour`: the
// image reader goes by content, the scan by name. 640x480 is a size at which
// floating-point averaging drifts off uniform values.
void writeImage(const fs::path& path, cv::Scalar colour) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", cv::Mat(480, 640, CV_8UC3, colour), bytes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes a real JPEG of a uniform grey, which JPEG keeps exact at quality 100.
void writeJpeg(const fs::path& path, double grey) {
  cv::imwrite(path.string(), cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(grey)),
              {cv::IMWRITE_JPEG_QUALITY, 100});
}

// Writes images IMG_1.jpg, IMG_2.jpg, ... of the given colours into a new
// stack folder `name` of `core`.
void makeStackFolder(const std::string& core, const std::string& name,
                     const std::vector<cv::Scalar>& colours) {
  const fs::path folder = fs::path(core) / name;
  fs::create_directory(folder);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    writeImage(folder / ("IMG_" + std::to_string(i + 1) + ".jpg"), colours[i]);
  }
}

std::vector<cv::Scalar> greys(int count) {
  return std::vector<cv::Scalar>(count, cv::Scalar::all(100));
}

// The whole report for `core` with the lines between the two rules, in which
// "{core}" stands for the core folder path.
std::string withCore(std::string line, const std::string& core) {
  const std::size_t at = line.find("{core}");
  if (at != std::string::npos) line.replace(at, 6, core);
  return line;
}

std::string expectedReport(const std::string& core,
                           const std::vector<std::string>& body) {
  std::string report = "Scanning for problems in: " + core + "\n";
  report += "------------------------------------\n";
  for (const std::string& line : body) report += withCore(line, core) + "\n";
  report += "------------------------------------\n\n";
  return report;
}

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> messages;
  OutputSink sink() {
    return [this](const std::string& message) {
      std::lock_guard lock(mutex);
      messages.push_back(message);
    };
  }
};

struct StackFolder {
  std::string name;
  std::vector<cv::Scalar> images;
};

struct ReportCase {
  std::string label;
  std::vector<StackFolder> folders;
  std::vector<std::string> body;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

class ScanReport : public testing::TestWithParam<ReportCase> {};

TEST_P(ScanReport, IsPrintedWholeInOneMessage) {
  TemporaryFolder core;
  for (const StackFolder& folder : GetParam().folders) {
    makeStackFolder(core.path().string(), folder.name, folder.images);
  }
  ImagePool pool(4);
  Recorder out;
  scanCore(core.path().string(), pool, out.sink());
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0],
            expectedReport(core.path().string(), GetParam().body));
  // The lines between the rules are the problems, and nothing else.
  const CoreScan scan = scanCoreFolder(core.path().string(), pool);
  EXPECT_EQ(scan.report, out.messages[0]);
  std::vector<std::string> problems;
  for (const std::string& line : GetParam().body) {
    problems.push_back(withCore(line, core.path().string()));
  }
  EXPECT_EQ(scan.summary.problems, problems);
}

const cv::Scalar kGrey(100, 100, 100);
const std::vector<cv::Scalar> kOutlierRaisesTheMean = {
    {100, 100, 100}, {102, 98, 101}, {160, 100, 100}};

INSTANTIATE_TEST_SUITE_P(
    ScanCore, ScanReport,
    testing::Values(
        ReportCase{"outlier raises the mean",
                   {{"S1", kOutlierRaisesTheMean}, {"S2", greys(3)}},
                   {"Problem detected in: {core}/S1/IMG_1.jpg",
                    "Problem detected in: {core}/S1/IMG_3.jpg"}},
        ReportCase{"difference of exactly 20 is no problem",
                   {{"S1", {kGrey, {120, 100, 100}, {80, 100, 100}}},
                    {"S2", {kGrey, {100, 80, 100}, {100, 120, 100}}}},
                   {}},
        ReportCase{"single image is never a problem",
                   {{"S1", {{250, 0, 0}}}, {"S2", {{0, 0, 250}}}},
                   {}},
        ReportCase{"single stack folder",
                   {{"S1", kOutlierRaisesTheMean}},
                   {"Problem detected in: {core}/S1/IMG_1.jpg",
                    "Problem detected in: {core}/S1/IMG_3.jpg",
                    "Empty Folder: {core}/"}},
        ReportCase{"no stack folder", {}, {"Empty Folder: {core}/"}},
        ReportCase{"counts 5 5 4",
                   {{"S1", greys(5)}, {"S2", greys(5)}, {"S3", greys(4)}},
                   {"File count mismatch in: {core}/S3"}},
        ReportCase{"counts 5 5 0",
                   {{"S1", greys(5)}, {"S2", greys(5)}, {"S3", {}}},
                   {"File count mismatch in: {core}/S3"}},
        ReportCase{"equal counts",
                   {{"S1", greys(2)}, {"S2", greys(2)}, {"S3", greys(2)}},
                   {}},
        // Ties go to the count of the first stack folder in name order,
        // not to the larger, the smaller or the last count.
        ReportCase{"tie 2 3 3 2",
                   {{"S1", greys(2)},
                    {"S2", greys(3)},
                    {"S3", greys(3)},
                    {"S4", greys(2)}},
                   {"File count mismatch in: {core}/S2",
                    "File count mismatch in: {core}/S3"}},
        ReportCase{"tie 3 2 3 2",
                   {{"S1", greys(3)},
                    {"S2", greys(2)},
                    {"S3", greys(3)},
                    {"S4", greys(2)}},
                   {"File count mismatch in: {core}/S2",
                    "File count mismatch in: {core}/S4"}}),
    [](const testing::TestParamInfo<ReportCase>& info) {
      std::string name;
      for (char c : info.param.label) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(ScanCore, ReportsStackFoldersAndImagesInByteOrder) {
  TemporaryFolder core;
  const fs::path root = core.path().string();
  const auto hasTwoImages = [](const std::string& folder) {
    return folder == ".hidden" || folder == "a";
  };
  // Made in neither sorted nor reverse order, since some file systems list
  // in the order of making; "a" and "B" differ in more than case, for
  // systems whose names ignore it, and ignoring case would swap them. Greys 60, 200 and 0 make every image a problem,
  // and so do 200 and 0 where img10.jpg is left out.
  for (const std::string folder : {"Stack2", ".hidden", "a", "Stack10", "B"}) {
    fs::create_directory(root / folder);
    if (!hasTwoImages(folder)) {
      writeImage(root / folder / "img10.jpg", cv::Scalar::all(60));
    }
    writeImage(root / folder / "img2.jpg", cv::Scalar::all(200));
    writeImage(root / folder / "IMG_3.jpg", cv::Scalar::all(0));
  }
  ImagePool pool(4);
  Recorder out;
  scanCore(core.path().string(), pool, out.sink());

  std::vector<std::string> body;
  for (const std::string folder : {".hidden", "B", "Stack10", "Stack2", "a"}) {
    for (const std::string image : {"IMG_3.jpg", "img10.jpg", "img2.jpg"}) {
      if (hasTwoImages(folder) && image == "img10.jpg") continue;
      body.push_back("Problem detected in: {core}/" + folder + "/" + image);
    }
  }
  body.push_back("File count mismatch in: {core}/.hidden");
  body.push_back("File count mismatch in: {core}/a");
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0], expectedReport(core.path().string(), body));
}

TEST(ScanCore, CountsOnlyFilesEndingInJpgOfAnyCase) {
  TemporaryFolder core;
  const fs::path root = core.path().string();
  const fs::path s1 = root / "S1";
  fs::create_directory(s1);
  // Names that differ in more than case, for systems whose names ignore it.
  writeJpeg(s1 / "IMG_7.JPG", 100);
  writeImage(s1 / "IMG_6.Jpg", kGrey);
  writeImage(s1 / "IMG_5.jpg", kGrey);
  // Were any of these scanned, it would be a problem image and S1's count
  // would differ from S2's.
  const cv::Scalar white = cv::Scalar::all(255);
  writeImage(s1 / "IMG_7.jpeg", white);
  writeImage(s1 / "IMG_7.png", white);
  fs::create_directory(s1 / "IMG_8.jpg");
  writeImage(s1 / "IMG_8.jpg" / "IMG_9.jpg", white);
  makeStackFolder(core.path().string(), "S2", greys(3));
  // Images directly in the core folder take no part either.
  writeImage(root / "S1.jpg", white);
  writeImage(root / "S2.jpg", kGrey);

  ImagePool pool(4);
  Recorder out;
  scanCore(core.path().string(), pool, out.sink());
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0], expectedReport(core.path().string(), {}));
}

TEST(ScanFolder, ReturnsProblemNamesAndFileCount) {
  TemporaryFolder core;
  makeStackFolder(core.path().string(), "S1", kOutlierRaisesTheMean);
  ImagePool pool(2);
  const FolderScan scan = scanFolder(core.path().string() + "/S1", pool);
  EXPECT_EQ(scan.problemImages,
            (std::vector<std::string>{"IMG_1.jpg", "IMG_3.jpg"}));
  EXPECT_EQ(scan.fileCount, 3);
}

struct FailureCase {
  std::string label;
  std::string relativePath;  // of the folder or file the message names
  bool unreadableImage;      // else the core folder itself is missing
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ScanFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ScanFailure, NamesThePathAndPrintsNothing) {
  TemporaryFolder root;
  std::string core = root.path().string() + "/missing";
  if (GetParam().unreadableImage) {
    core = root.path().string();
    makeStackFolder(core, "S1", greys(2));
    makeStackFolder(core, "S2", greys(2));
    std::ofstream(core + "/S2/IMG_3.jpg") << "not an image";
  }
  ImagePool pool(2);
  Recorder out;
  try {
    scanCore(core, pool, out.sink());
    ADD_FAILURE() << "the scan did not fail";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what())
                  .find(root.path().string() + GetParam().relativePath),
              std::string::npos)
        << failure.what();
  }
  EXPECT_TRUE(out.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ScanCore, ScanFailure,
    testing::Values(FailureCase{"missing_core_folder", "/missing", false},
                    FailureCase{"unreadable_jpeg", "/S2/IMG_3.jpg", true}),
    [](const testing::TestParamInfo<FailureCase>& info) {
      return info.param.label;
    });

// A 16 x 16 JPEG whose frame header claims `width` x `height` pixels: a
// decoder would fill that many pixels, nearly all from missing data.
void writeJpegClaiming(const fs::path& path, int width, int height) {
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, kGrey), jpeg);
  std::size_t frame = 0;
  while (!(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
  jpeg[frame + 5] = static_cast<unsigned char>(height >> 8);
  jpeg[frame + 6] = static_cast<unsigned char>(height & 0xFF);
  jpeg[frame + 7] = static_cast<unsigned char>(width >> 8);
  jpeg[frame + 8] = static_cast<unsigned char>(width & 0xFF);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
}

struct RefusalCase {
  std::string label;
  std::string reason;  // after "cannot read <path>: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class RefusedImage : public testing::TestWithParam<RefusalCase> {};

// Refused before anything is decoded or waited for, naming the file; the
// scan of its folder fails with the same message.
TEST_P(RefusedImage, FailsTheFolderSayingWhy) {
  TemporaryFolder root;
  const std::string folder = root.path().string() + "/S1";
  makeStackFolder(root.path().string(), "S1", greys(2));
  const std::string path = folder + "/IMG_2.jpg";
  fs::remove(path);
  writeJpegClaiming(path, 30000, 30000);
  const std::string expected = "cannot read " + path + ": " + GetParam().reason;
  constexpr std::uint64_t kLimit = 1'000'000'000;
  try {
    Processor{folder, kLimit}("IMG_2.jpg");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(failure.what(), expected);
  }
  ImagePool pool(2);
  try {
    scanFolder(folder, pool, kLimit);
    ADD_FAILURE() << "scanned";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(failure.what(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, RefusedImage,
    testing::Values(RefusalCase{"decompression_bomb",
                                "30000 x 30000 pixels need 2.7 GB decoded, "
                                "more than the 1.0 GB this process may use"}),
    [](const testing::TestParamInfo<RefusalCase>& info) {
      return info.param.label;
    });

TEST(ScanWorkers, TwoWorkersPrintEveryReportWholeAndExactlyOnce) {
  TemporaryFolder root;
  std::vector<std::string> expected;
  StageQueue queue;
  for (int i = 0; i < 8; ++i) {
    const std::string core = root.path().string() + "/core" + std::to_string(i);
    fs::create_directory(core);
    // Greys 100, 100, 100 and 180: only the last differs by more than 20.
    makeStackFolder(core, "S1", {kGrey, kGrey, kGrey, cv::Scalar::all(180)});
    makeStackFolder(core, "S2", greys(i % 2 == 0 ? 4 : 2));
    makeStackFolder(core, "S3", greys(4));
    std::vector<std::string> body = {
        "Problem detected in: {core}/S1/IMG_4.jpg"};
    if (i % 2 != 0) body.push_back("File count mismatch in: {core}/S2");
    expected.push_back(expectedReport(core, body));
    queue.put(core);
  }
  const std::string broken = root.path().string() + "/broken";
  fs::create_directory(broken);
  makeStackFolder(broken, "S1", greys(2));
  std::ofstream(broken + "/S1/IMG_2.jpg", std::ios::trunc) << "truncated";
  expected.push_back(stageFailureLine(
      "Scan", broken, "cannot read image " + broken + "/S1/IMG_2.jpg"));
  queue.put(broken);

  ImagePool pool(4);
  Recorder out;
  {
    Workers workers(std::chrono::milliseconds(1));
    workers.start(
        "Scan", queue,
        [&](const std::string& core) {
          return scanCore(core, pool, out.sink());
        },
        out.sink(), 2);
    queue.waitUntilAllDone();
  }
  std::sort(expected.begin(), expected.end());
  std::sort(out.messages.begin(), out.messages.end());
  EXPECT_EQ(out.messages, expected);
}

}  // namespace
}  // namespace pellmora
