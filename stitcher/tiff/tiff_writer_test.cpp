/*
 * Checks writeTiff through the files it leaves behind, in three parameterized suites. One compares
 * its output with cv::imwrite's over various shapes, contents, thread counts and both coders.
 * Another feeds it bad paths and images and expects an error with the right reason and an
 * unchanged folder. The last moves classicLimit around the size of imwrite's file to steer the
 * choice between classic TIFF and BigTIFF, then reads the result back. Each test has its own
 * TemporaryFolder, but tiffInfo swaps libtiff's process-wide handlers, so it must not run beside
 * other threads that use libtiff.
 */
#include "stitcher/tiff/tiff_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "common/platform/system.h"
#include "stitcher/tiff/layout.h"
#include "stitcher/tiff/tiff_test_support.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Content;
using testing::entryNames;
using testing::makeImage;

void writeText(const std::string& path, const std::string& text) {
  // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
  // the file closed before the caller goes on. Binary mode keeps the bytes unchanged on Windows.
  std::ofstream(pathFromUtf8(path), std::ios::binary) << text;
}

// The image to make and the options to write it with. The last two fields have defaults, so a case
// that uses the writer's own coder on a contiguous image leaves them out.
struct SameFileCase {
  const char* label;
  int rows;
  int cols;
  Content content;
  int threads;
  bool viewIntoLargerImage = false;  // rows that are not contiguous
  LzwCoder coder = LzwCoder::Own;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failed
// case instead of its raw bytes.
void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.label; }

class TiffWriterSameFile : public ::testing::TestWithParam<SameFileCase> {};

// Byte for byte cv::imwrite's file, over an older file at the same path, with
// nothing else left in the folder.
TEST_P(TiffWriterSameFile, MatchesImwriteByteForByte) {
  const SameFileCase& c = GetParam();
  cv::Mat image = makeImage(c.rows, c.cols, c.content);
  // The view keeps the row step of the larger image: with 77 columns, rows of 231 bytes start (77
  // + 13) * 3 = 270 bytes apart, so code that took the rows as contiguous would compress wrong
  // samples. The view shares the pixels by reference count, so they outlive larger.
  if (c.viewIntoLargerImage) {
    const cv::Mat larger = makeImage(c.rows + 9, c.cols + 13, c.content);
    image = larger(cv::Rect(5, 4, c.cols, c.rows));
  }
  TemporaryFolder folder;
  ASSERT_TRUE(cv::imwrite(folder / "reference.tiff", image));
  writeText(folder / "ours.tiff", "an older stitch");

  writeTiff(folder / "ours.tiff", image,
            {.threads = c.threads, .coder = c.coder});

  const std::string ours = contentOf(folder / "ours.tiff");
  // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the binary content
  // of both files.
  EXPECT_TRUE(ours == contentOf(folder / "reference.tiff"))
      << "sizes " << ours.size() << " and "
      << contentOf(folder / "reference.tiff").size();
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

// A write that must fail. The path depends on a folder that exists only while the test runs, so
// the case holds a function to make it; a plain function pointer is enough, as the lambdas below
// capture nothing.
struct FailureCase {
  const char* label;
  // Prepares the folder and returns the path to write to.
  std::string (*prepare)(const TemporaryFolder&);
  cv::Mat image;
  const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class TiffWriterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TiffWriterFailure, ThrowsNamingPathAndReasonLeavingNothing) {
  const FailureCase& c = GetParam();
  TemporaryFolder folder;
  // prepare runs while the arguments are evaluated, before expectWriteFailure lists the folder, so
  // what it creates counts as the state to be preserved.
  testing::expectWriteFailure(folder, c.prepare(folder), c.image, c.reason);
}

// Copies of a cv::Mat share their pixels, so the cases that use this image hold one buffer between
// them.
const cv::Mat kSmallImage = makeImage(20, 30, Content::Noise);

// Windows finds no path through a file where POSIX systems find one that
// is not a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, TiffWriterFailure,
    ::testing::Values(
        FailureCase{
            "missing folder",
            [](const TemporaryFolder& f) { return f / "missing/out.tiff"; },
            kSmallImage, "No such file or directory"},
        FailureCase{"folder is a file",
                    [](const TemporaryFolder& f) {
                      writeText(f / "plain", "x");
                      return f / "plain/out.tiff";
                    },
                    kSmallImage,
                    platform::kWindows ? "No such file or directory"
                                       : "Not a directory"},
        FailureCase{"output path is a folder",
                    [](const TemporaryFolder& f) {
                      // The folder occupies the very name that the finished file would take, and
                      // must still be there after the failure.
                      fs::create_directory(pathFromUtf8(f / "out.tiff"));
                      return f / "out.tiff";
                    },
                    kSmallImage, "Is a directory"},
        FailureCase{"empty image",
                    [](const TemporaryFolder& f) { return f / "out.tiff"; },
                    cv::Mat(), "empty"},
        FailureCase{"16-bit image",
                    [](const TemporaryFolder& f) { return f / "out.tiff"; },
                    cv::Mat(4, 4, CV_16UC3, cv::Scalar::all(7)), "8-bit"}));

// What libtiff reads of the file at `path`: whether it is BigTIFF, its
// size and compression, and what libtiff complained of.
struct TiffInfo {
  // The defaults remain when the file cannot be opened, so the size checks then fail as well.
  bool bigTiff = false;
  std::uint32_t width = 0, length = 0;
  std::uint16_t compression = 0;
  std::string complaints;
};

// libtiff's classic handlers receive no user data pointer, so the text they collect has to live in
// static storage.
std::string& complaints() {
  static std::string text;
  return text;
}

void collectComplaint(const char* module, const char* format, va_list list) {
  // Longer messages are cut to 511 characters, which is enough to recognize a complaint.
  char text[512];
  std::vsnprintf(text, sizeof text, format, list);
  complaints() += std::string(module ? module : "") + ": " + text + "\n";
}

TiffInfo tiffInfo(const std::string& path) {
  // Drops what an earlier call collected, since the text is shared by all calls.
  complaints().clear();
  // Installed before TIFFOpen, so that complaints about the header and the first directory are
  // caught too. The setters return the previous handlers, which are put back below.
  const TIFFErrorHandler errors = TIFFSetErrorHandler(collectComplaint);
  const TIFFErrorHandler warnings = TIFFSetWarningHandler(collectComplaint);
  TiffInfo info;
  if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
    info.bigTiff = TIFFIsBigTIFF(tiff);
    // TIFFGetField is variadic and writes through the pointer unchecked, so each variable must
    // have the type of its tag: 32 bits for the sizes, 16 for the compression.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &info.length);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &info.compression);
    // TIFFOpen has already read the first directory, so success here means that another one
    // follows it.
    if (TIFFReadDirectory(tiff)) complaints() += "a second directory\n";
    TIFFClose(tiff);
  }
  TIFFSetErrorHandler(errors);
  TIFFSetWarningHandler(warnings);
  // Copied after TIFFClose, so anything reported while closing is included.
  info.complaints = complaints();
  return info;
}

// A size limit and the container it must lead to. The limit is a function because the size of
// imwrite's file is known only once the test has written it.
struct ContainerCase {
  const char* label;
  // classicLimit, given the size of cv::imwrite's file
  std::uint64_t (*limit)(std::uint64_t imwriteFileSize);
  bool bigTiff;
  LzwCoder coder = LzwCoder::Own;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.label; }

class TiffWriterContainer : public ::testing::TestWithParam<ContainerCase> {};

// Classic TIFF as long as the file fits, else BigTIFF, which libtiff and
// cv::imread read; the abandoned classic attempt leaves nothing behind.
TEST_P(TiffWriterContainer, ClassicWhileItFitsElseBigTiff) {
  const ContainerCase& c = GetParam();
  TemporaryFolder folder;
  // A row takes 40 * 3 = 120 bytes, so a strip of 8 KiB holds 68 rows, and 300 rows make four full
  // strips and a last one of 28 rows.
  const cv::Mat image = makeImage(300, 40, Content::Noise);  // 5 strips
  ASSERT_TRUE(cv::imwrite(folder / "reference.tiff", image));
  const std::string reference = contentOf(folder / "reference.tiff");
  const std::string path = folder / "out.tiff";

  writeTiff(path, image,
            {.threads = 3,
             .classicLimit = c.limit(reference.size()),
             .coder = c.coder});

  const std::string written = contentOf(path);
  if (c.bigTiff) {
    // "II" marks little-endian order and 0x2b is 43, the BigTIFF version number, where classic
    // TIFF has 42. The explicit length keeps the null byte, at which the string would otherwise
    // end.
    EXPECT_EQ(written.substr(0, 4), std::string("II\x2b\0", 4));
    const TiffInfo info = tiffInfo(path);
    EXPECT_TRUE(info.bigTiff);
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.length, 300u);
    EXPECT_EQ(info.compression, COMPRESSION_LZW);
    EXPECT_EQ(info.complaints, "");
  } else {
    EXPECT_TRUE(written == reference);
  }
  const cv::Mat read = cv::imread(path);
  // An assertion, because cv::norm throws on images of different sizes, and cv::imread returns an
  // empty one when it cannot read the file.
  ASSERT_EQ(read.size(), image.size());
  // NORM_INF is the largest absolute difference of any sample, so 0 means that the images are
  // identical.
  EXPECT_EQ(cv::norm(read, image, cv::NORM_INF), 0);
  EXPECT_EQ(entryNames(folder),
            (std::set<std::string>{"out.tiff", "reference.tiff"}));
}

// The classic file fits when its strips and its largest directory do.
const std::uint64_t kDirectorySlack = directoryBound(tiffLayout(40, 300));

// The writer adds directoryBound, not the directory's real size, to the bytes of header and
// strips. A limit of size + kDirectorySlack therefore surely suffices. With size - 1 the bound, at
// least as large as the real directory, takes the sum past the limit, at the last strip if not
// before. With 100 the first strip of noise, 68 * 120 = 8160 bytes of samples, is already too
// much.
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
