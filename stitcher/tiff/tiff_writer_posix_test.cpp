// A file size limit, permission bits and POSIX error texts; tiffinfo run as a child process.
#include "stitcher/tiff/tiff_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sstream>
#include <string>

#include "stitcher/tiff/layout.h"
#include "testing/child_process.h"
#include "testing/file_size_limit.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The names of the entries in `folder`.
std::set<std::string> entryNames(const TemporaryFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

enum class Content { Noise, Flat, Gradient };

cv::Mat makeImage(int rows, int cols, Content content) {
  cv::Mat image(rows, cols, CV_8UC3);
  switch (content) {
    case Content::Noise: {
      cv::RNG rng(rows * 7919 + cols);
      rng.fill(image, cv::RNG::UNIFORM, 0, 256);
      break;
    }
    case Content::Flat:
      image.setTo(cv::Scalar(30, 160, 225));
      break;
    case Content::Gradient:
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
          image.at<cv::Vec3b>(y, x) = cv::Vec3b(
              (x + y) & 255, (2 * x + y / 3) & 255, ((x / 5) * (y / 7)) & 255);
        }
      }
      break;
  }
  return image;
}

struct SameFileCase {
  const char* label;
  int rows;
  int cols;
  Content content;
  int threads;
  bool viewIntoLargerImage = false;  // rows that are not contiguous
  LzwCoder coder = LzwCoder::Own;
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.label; }

class TiffWriterSameFile : public ::testing::TestWithParam<SameFileCase> {};

// Byte for byte cv::imwrite's file, over an older file at the same path, with
// nothing else left in the folder.
TEST_P(TiffWriterSameFile, MatchesImwriteByteForByte) {
  const SameFileCase& c = GetParam();
  cv::Mat image = makeImage(c.rows, c.cols, c.content);
  if (c.viewIntoLargerImage) {
    const cv::Mat larger = makeImage(c.rows + 9, c.cols + 13, c.content);
    image = larger(cv::Rect(5, 4, c.cols, c.rows));
  }
  TemporaryFolder folder;
  ASSERT_TRUE(cv::imwrite(folder / "reference.tiff", image));
  writeText(folder / "ours.tiff", "an older stitch");

  writeTiff(folder / "ours.tiff", image,
            {.threads = c.threads, .coder = c.coder});

  const std::string ours = fileBytes(folder / "ours.tiff");
  EXPECT_TRUE(ours == fileBytes(folder / "reference.tiff"))
      << "sizes " << ours.size() << " and "
      << fileBytes(folder / "reference.tiff").size();
  EXPECT_EQ(entryNames(folder),
            (std::set<std::string>{"ours.tiff", "reference.tiff"}));
}

// Strips hold 8 KiB of samples (at least one row): 53 columns give 51 rows
// per strip, 6000 columns one row.
INSTANTIATE_TEST_SUITE_P(
    Images, TiffWriterSameFile,
    ::testing::Values(
        SameFileCase{"one pixel", 1, 1, Content::Noise, 2},
        SameFileCase{"one row", 1, 5000, Content::Noise, 3},
        SameFileCase{"one column, two strips", 3000, 1, Content::Gradient, 2},
        SameFileCase{"odd size, one strip", 37, 53, Content::Noise, 1},
        SameFileCase{"4 strips, the last short, 3 threads", 200, 53,
                     Content::Noise, 3},
        SameFileCase{"7 strips on 4 threads", 347, 53, Content::Gradient, 4},
        SameFileCase{"flat, one-row strips", 5, 3001, Content::Flat, 2},
        SameFileCase{"noise filling the code table within a strip", 9, 3001,
                     Content::Noise, 8},
        SameFileCase{"core width, 16 threads", 40, 6000, Content::Gradient, 16},
        SameFileCase{"view into a larger image", 101, 77, Content::Noise, 3,
                     true},
        SameFileCase{"libtiff's coder, one pixel", 1, 1, Content::Noise, 2,
                     false, LzwCoder::Libtiff},
        SameFileCase{"libtiff's coder, 4 strips, the last short", 200, 53,
                     Content::Noise, 3, false, LzwCoder::Libtiff},
        SameFileCase{"libtiff's coder, core width, 16 threads", 40, 6000,
                     Content::Gradient, 16, false, LzwCoder::Libtiff},
        SameFileCase{"libtiff's coder, view into a larger image", 101, 77,
                     Content::Noise, 3, true, LzwCoder::Libtiff},
        SameFileCase{"libtiff's coder, more strips than one handle codes", 1100,
                     3001, Content::Gradient, 1, false, LzwCoder::Libtiff}));

struct FailureCase {
  const char* label;
  // Prepares the folder and returns the path to write to.
  std::string (*prepare)(const TemporaryFolder&);
  cv::Mat image;
  const char* reason;
  bool onlyWithoutRoot = false;  // root writes even into read-only folders
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class TiffWriterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TiffWriterFailure, ThrowsNamingPathAndReasonLeavingNothing) {
  const FailureCase& c = GetParam();
  if (c.onlyWithoutRoot && ::geteuid() == 0) GTEST_SKIP() << "run as root";
  TemporaryFolder folder;
  const std::string path = c.prepare(folder);
  const std::set<std::string> before = entryNames(folder);
  try {
    writeTiff(path, c.image);
    FAIL() << "no exception";
  } catch (const TiffWriteError& error) {
    EXPECT_EQ(error.path(), path);
    EXPECT_THAT(error.what(), HasSubstr(path));
    EXPECT_THAT(error.reason(), HasSubstr(c.reason));
  }
  EXPECT_EQ(entryNames(folder), before);
}

const cv::Mat kSmallImage = makeImage(20, 30, Content::Noise);

INSTANTIATE_TEST_SUITE_P(
    Cases, TiffWriterFailure,
    ::testing::Values(
        FailureCase{
            "missing folder",
            [](const TemporaryFolder& f) { return f / "missing/out.tiff"; },
            kSmallImage, "No such file or directory"},
        FailureCase{"read-only folder",
                    [](const TemporaryFolder& f) {
                      fs::create_directory(f / "locked");
                      fs::permissions(f / "locked", fs::perms(0555));
                      return f / "locked/out.tiff";
                    },
                    kSmallImage, "Permission denied", true},
        FailureCase{"folder is a file",
                    [](const TemporaryFolder& f) {
                      writeText(f / "plain", "x");
                      return f / "plain/out.tiff";
                    },
                    kSmallImage, "Not a directory"},
        FailureCase{"output path is a folder",
                    [](const TemporaryFolder& f) {
                      fs::create_directory(f / "out.tiff");
                      return f / "out.tiff";
                    },
                    kSmallImage, "Is a directory"},
        FailureCase{"empty image",
                    [](const TemporaryFolder& f) { return f / "out.tiff"; },
                    cv::Mat(), "empty"},
        FailureCase{"16-bit image",
                    [](const TemporaryFolder& f) { return f / "out.tiff"; },
                    cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(7)), "8-bit"}));

TEST(TiffWriter, FailingMidWriteKeepsTheOlderFile) {
  TemporaryFolder folder;
  const std::string path = folder / "core.tiff";
  writeText(path, "an older stitch");
  const cv::Mat noise = makeImage(300, 200, Content::Noise);  // about 200 KB
  try {
    FileSizeLimit limit(64 * 1024);
    writeTiff(path, noise, {.threads = 4});
    FAIL() << "no exception";
  } catch (const TiffWriteError& error) {
    EXPECT_THAT(error.what(), HasSubstr(path));
    EXPECT_EQ(error.reason(), "File too large");
  }
  EXPECT_EQ(fileBytes(path), "an older stitch");
  EXPECT_EQ(entryNames(folder), std::set<std::string>{"core.tiff"});
}

// What the program run with `arguments` prints, with "exit status N" added
// when it fails.
std::string commandOutput(std::vector<std::string> arguments) {
  const ProcessResult run = runProcess(std::move(arguments));
  if (run.status == 0) return run.output;
  return run.output + "\nexit status " + std::to_string(run.status);
}

struct ContainerCase {
  const char* label;
  // classicLimit, given the size of cv::imwrite's file
  std::uint64_t (*limit)(std::uint64_t imwriteFileSize);
  bool bigTiff;
  LzwCoder coder = LzwCoder::Own;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.label; }

class TiffWriterContainer : public ::testing::TestWithParam<ContainerCase> {};

// Classic TIFF as long as the file fits, else BigTIFF, which tiffinfo and
// cv::imread read; the abandoned classic attempt leaves nothing behind.
TEST_P(TiffWriterContainer, ClassicWhileItFitsElseBigTiff) {
  const ContainerCase& c = GetParam();
  TemporaryFolder folder;
  const cv::Mat image = makeImage(300, 40, Content::Noise);  // 5 strips
  ASSERT_TRUE(cv::imwrite(folder / "reference.tiff", image));
  const std::string reference = fileBytes(folder / "reference.tiff");
  const std::string path = folder / "out.tiff";

  writeTiff(path, image,
            {.threads = 3,
             .classicLimit = c.limit(reference.size()),
             .coder = c.coder});

  const std::string written = fileBytes(path);
  if (c.bigTiff) {
    EXPECT_EQ(written.substr(0, 4), std::string("II\x2b\0", 4));
    const std::string info = commandOutput({"tiffinfo", path});
    EXPECT_THAT(info, HasSubstr("Image Width: 40 Image Length: 300"));
    EXPECT_THAT(info, HasSubstr("Compression Scheme: LZW"));
    EXPECT_THAT(info, Not(HasSubstr("exit status")));
  } else {
    EXPECT_TRUE(written == reference);
  }
  const cv::Mat read = cv::imread(path);
  ASSERT_EQ(read.size(), image.size());
  EXPECT_EQ(cv::norm(read, image, cv::NORM_INF), 0);
  EXPECT_EQ(entryNames(folder),
            (std::set<std::string>{"out.tiff", "reference.tiff"}));
}

// The classic file fits when its strips and its largest directory do.
const std::uint64_t kDirectorySlack = directoryBound(tiffLayout(40, 300));

INSTANTIATE_TEST_SUITE_P(
    Limits, TiffWriterContainer,
    ::testing::Values(
        ContainerCase{"fits",
                      [](std::uint64_t size) { return size + kDirectorySlack; },
                      false},
        ContainerCase{"one byte short, found at a later strip",
                      [](std::uint64_t size) { return size - 1; }, true},
        ContainerCase{"no room for any strip",
                      [](std::uint64_t) { return std::uint64_t{100}; }, true},
        ContainerCase{"libtiff's coder, fits",
                      [](std::uint64_t size) { return size + kDirectorySlack; },
                      false, LzwCoder::Libtiff},
        ContainerCase{"libtiff's coder, one byte short",
                      [](std::uint64_t size) { return size - 1; }, true,
                      LzwCoder::Libtiff}));

}  // namespace
}  // namespace pellmora
