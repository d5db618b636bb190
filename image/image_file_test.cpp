/*
 * Holds the image file reader against OpenCV: each sample is written to a temporary folder, read
 * by readEncodedImage, decoded by decodeImage and compared with what cv::imread makes of the same
 * path, so no expected pixels are stored. Most samples are one small texture, encoded and then cut
 * or altered byte by byte. Further tests cover the reasons given for unreadable files, the refusal
 * of oversized images from their header alone, and the pool that decoded images are allocated
 * from.
 */
#include "image/image_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "image/buffer_pool.h"
#include "image/image_damage.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

using testing::jpegClaiming;
using testing::markerAt;
using testing::writeBytes;

std::vector<uchar> encoded(const std::string& extension,
                           const std::vector<int>& parameters = {}) {
  const cv::Mat image = testing::renderTexture(cv::Size(96, 64), 3);
  std::vector<uchar> bytes;
  cv::imencode(extension, image, bytes, parameters);
  return bytes;
}

// A JPEG whose EXIF block says to turn it by 90 degrees.
std::vector<uchar> jpegTurnedByExif(std::vector<uchar> jpeg = encoded(".jpg")) {
  const std::vector<uchar> exif = {
      'E',  'x',  'i', 'f', 0, 0,        // identifier
      'I',  'I',  42,  0,   8, 0, 0, 0,  // little-endian TIFF, IFD at 8
      1,    0,                           // one entry:
      0x12, 0x01, 3,   0,   1, 0, 0, 0, 6, 0, 0, 0,  // orientation 6
      0,    0,    0,   0};                           // no further IFD
  // A segment's length counts its own two bytes but not the marker: the 32 bytes above give 34,
  // stored high byte first as 0x00 0x22.
  const int length = static_cast<int>(exif.size()) + 2;
  std::vector<uchar> segment = {0xFF, 0xE1, static_cast<uchar>(length >> 8),
                                static_cast<uchar>(length & 0xFF)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // The segment goes right behind the two bytes of the start-of-image marker, which has to stay
  // first.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

std::vector<uchar> firstPart(std::vector<uchar> bytes, double fraction) {
  bytes.resize(static_cast<std::size_t>(bytes.size() * fraction));
  return bytes;
}

// One file content and what is expected of it. The three flags are independent: a file can be
// damaged yet readable, or end early without counting as truncated.
struct FileCase {
  const char* name;
  std::vector<uchar> bytes;
  bool truncated;
  bool readable;  // whether the library reads an image from the file
  bool damaged;   // whether libjpeg warns of it
};

void PrintTo(const FileCase& file, std::ostream* out) { *out << file.name; }

std::vector<FileCase> fileCases() {
  const std::vector<uchar> jpeg = encoded(".jpg");
  const std::vector<uchar> progressive =
      encoded(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  std::vector<uchar> endsInHeader = jpeg;
  // The cut falls in a Huffman table, before any scan. The header then cannot be read, so
  // `truncated` keeps its default of false although the data ends early, and the damage text comes
  // from libjpeg's error.
  endsInHeader.resize(markerAt(jpeg, 0xC4) + 9);
  return {
      {"plain", jpeg, false, true, false},
      {"turned_by_exif", jpegTurnedByExif(), false, true, false},
      {"png_named_jpg", encoded(".png"), false, true, false},
      {"truncated_in_the_scan", firstPart(jpeg, 0.6), true, true, true},
      {"truncated_near_the_start", firstPart(jpeg, 0.25), true, true, true},
      {"truncated_progressive", firstPart(progressive, 0.5), true, true, true},
      {"truncated_in_a_table", endsInHeader, false, false, true},
      {"corrupt_in_the_scan",
       [&] {
         // A marker that cannot occur inside entropy-coded data.
         std::vector<uchar> bytes = jpeg;
         const std::size_t scan = markerAt(jpeg, 0xDA);
         const std::size_t middle = scan + (jpeg.size() - scan) / 2;
         // Only two bytes in the middle of the scan change. The header and the end marker stay, so
         // the file is damaged but not truncated.
         bytes[middle] = 0xFF;
         bytes[middle + 1] = 0xD0;
         return bytes;
       }(),
       false, true, true},
      {"trailing_bytes",
       [&] {
         std::vector<uchar> bytes = jpeg;
         // The end marker is searched for anywhere after the scan's start, not just in the last
         // two bytes, so bytes behind it do not make the file truncated.
         bytes.insert(bytes.end(), {1, 2, 3, 0xFF});
         return bytes;
       }(),
       false, true, false},
  };
}

class ImageFileDecoding : public ::testing::TestWithParam<FileCase> {};

TEST_P(ImageFileDecoding, GivesWhatTheLibraryReadingTheFileGives) {
  const TemporaryFolder dir;
  // Every case gets the same name, PNG data included, so the format has to be recognised from the
  // content.
  const std::string path = dir / "image.jpg";
  writeBytes(path, GetParam().bytes);
  // The plain read adds nothing to the file; the end markers are appended only by
  // readEncodedImage.
  EXPECT_EQ(readFileBytes(path), GetParam().bytes);
  const EncodedImage file = readEncodedImage(path);
  EXPECT_EQ(file.truncated, GetParam().truncated);
  const std::string damage = jpegDamage(file);
  EXPECT_EQ(!damage.empty(), GetParam().damaged) << damage;
  if (GetParam().truncated) {
    // The byte named is the file's own size, without the end markers that follow it in memory.
    EXPECT_THAT(damage, ::testing::StartsWith(
                            "truncated at byte " +
                            std::to_string(GetParam().bytes.size()) + ","));
  }
  const cv::Mat expected = cv::imread(path, cv::IMREAD_COLOR);
  EXPECT_EQ(!expected.empty(), GetParam().readable);
  // Both turns decode the same `file`, which shows that decoding leaves the encoded bytes fit for
  // another use.
  for (const bool rotate : {false, true}) {
    cv::Mat oracle = expected.clone();
    // A file the library cannot read leaves the oracle empty, and decodeImage has to return an
    // empty image too.
    if (rotate && !oracle.empty()) {
      cv::rotate(oracle, oracle, cv::ROTATE_90_COUNTERCLOCKWISE);
    }
    const cv::Mat decoded = decodeImage(file, rotate);
    EXPECT_TRUE(testing::sameImage(decoded, oracle))
        << (rotate ? "rotated: " : "as read: ") << decoded.size() << " for "
        << oracle.size();
    EXPECT_TRUE(testing::sameImage(readImage(path, rotate), oracle));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ImageFileDecoding,
                         ::testing::ValuesIn(fileCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST(ImageFile, AppliesTheExifTurn) {
  const TemporaryFolder dir;
  writeBytes(dir / "turned.jpg", jpegTurnedByExif());
  // The 96 x 64 image comes out 64 wide.
  EXPECT_EQ(readImage(dir / "turned.jpg", false).cols, 64);
}

// The decoded images are the engine's largest buffers: they come from its
// pool, turned or not.
TEST(ImageFile, DecodedImagesComeFromTheEnginesPool) {
  const cv::Mat image(600, 800, CV_8UC3, cv::Scalar(40, 90, 160));
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", image, jpeg);
  for (const auto& bytes : {jpeg, jpegTurnedByExif(jpeg)}) {
    for (const bool rotate : {false, true}) {
      // Only the bytes matter to decodeImage, so the case is put together without a file, and
      // without end markers since the JPEG is whole.
      const cv::Mat decoded = decodeImage({bytes, image.size()}, rotate);
      ASSERT_FALSE(decoded.empty());
      // Turning by Exif or by `rotate` may need a new buffer with the sides swapped; the allocator
      // recorded in the final image shows that this one came from the pool as well.
      EXPECT_EQ(decoded.u->currAllocator, &enginePool()) << rotate;
    }
  }
}

struct UnreadableCase {
  const char* name;
  const char* file;
  const char* reason;  // after "cannot read <path>"
};

void PrintTo(const UnreadableCase& file, std::ostream* out) {
  *out << file.name;
}

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase> {};

// Every entry is made; the missing one is not.
void makeEntries(const TemporaryFolder& dir) {
  writeBytes(dir / "empty.jpg", {});
  // Eight bytes are just enough for startsAsPng to compare the signature instead of stopping at
  // the length.
  writeBytes(dir / "text.jpg", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
  std::vector<uchar> header = encoded(".jpg");
  header.resize(30);  // within the first quantisation table
  writeBytes(dir / "header.jpg", header);
  std::filesystem::create_directory(dir / "folder.jpg");
}

// The missing file and the folder already fail in readEncodedImage. The others are read, decode to
// an empty image and fail in loadImage, so both routes end in the same handler with the full
// message.
TEST_P(UnreadableFile, GivesNothingWithoutWaitingAndSaysWhy) {
  const TemporaryFolder dir;
  makeEntries(dir);
  const std::string path = dir / GetParam().file;
  EXPECT_TRUE(readImage(path, false).empty());
  const std::string expected = "cannot read " + path + GetParam().reason;
  try {
    const EncodedImage file = readEncodedImage(path);
    EXPECT_TRUE(decodeImage(file, false).empty());
    loadImage(path, false, UINT64_MAX);
    ADD_FAILURE() << "loaded";
  } catch (const UnreadableImage& error) {
    EXPECT_EQ(error.what(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    ::testing::Values(
        UnreadableCase{"missing", "missing.jpg", ": No such file or directory"},
        UnreadableCase{"empty", "empty.jpg", ": empty file"},
        UnreadableCase{"not_an_image", "text.jpg", ": not a JPEG or PNG image"},
        UnreadableCase{"cut_in_its_header", "header.jpg",
                       ": truncated at byte 30, within the JPEG header"},
        UnreadableCase{"folder", "folder.jpg", ": not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFile, ReadsAFileOfSeveralMegabytesWhole) {
  const TemporaryFolder dir;
  std::vector<uchar> bytes(5'500'000);
  // The Mat wraps the vector's memory without copying it, so the random values land in `bytes`
  // itself. The upper bound is exclusive, giving 0 to 255.
  cv::randu(cv::Mat(bytes, false), 0, 256);
  writeBytes(dir / "large.jpg", bytes);
  EXPECT_EQ(readFileBytes(dir / "large.jpg"), bytes);
}

struct SizeCase {
  const char* name;
  int imagesInRun;
  std::uint64_t memoryLimit;
  const char* refusal;  // after "cannot read <path>: "; empty when accepted
};

void PrintTo(const SizeCase& limit, std::ostream* out) { *out << limit.name; }

class OversizedImage : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OversizedImage, IsRefusedFromItsHeaderWithSizeAndNeed) {
  const TemporaryFolder dir;
  const std::string path = dir / "bomb.jpg";
  writeBytes(path, jpegClaiming(30000, 30000));
  const EncodedImage file = readEncodedImage(path);
  EXPECT_EQ(file.size, cv::Size(30000, 30000));
  const std::string refusal = GetParam().refusal;
  try {
    refuseOversized(file, path, GetParam().imagesInRun, GetParam().memoryLimit);
    // Reached when nothing was thrown, so a case that expects a refusal fails here.
    EXPECT_EQ(refusal, "");
  } catch (const UnreadableImage& error) {
    EXPECT_EQ(error.what(), "cannot read " + path + ": " + refusal);
  }
}

// A decimal gigabyte, as byteCount divides by 1000: 2 * kGB is printed as "2.0 GB".
constexpr std::uint64_t kGB = 1'000'000'000;

// 30000 x 30000 pixels at three bytes each take 2.7 GB. Ten take 27 GB and fit in 30. One alone
// exceeds 2 GB, which names the image; under 24 GB one fits but forty take 108 GB, which names the
// composite.
INSTANTIATE_TEST_SUITE_P(
    Limits, OversizedImage,
    ::testing::Values(
        SizeCase{"fits", 10, 30 * kGB, ""},
        SizeCase{"image_too_large", 1, 2 * kGB,
                 "30000 x 30000 pixels need 2.7 GB decoded, more than the 2.0 "
                 "GB this process may use"},
        SizeCase{"composite_too_large", 40, 24 * kGB,
                 "30000 x 30000 pixels: the composite of 40 such images "
                 "needs 108.0 GB, more than the 24.0 GB this process may "
                 "use"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFile, PngHeadersGiveTheirSize) {
  const TemporaryFolder dir;
  writeBytes(dir / "image.png", encoded(".png"));
  // Nothing is decoded here, so the size can only come from the PNG header.
  EXPECT_EQ(readEncodedImage(dir / "image.png").size, cv::Size(96, 64));
}

}  // namespace
}  // namespace pellmora
