/*
 * Compares the two ways of loading an image, straight from its path and through its bytes in
 * memory, on files written into a temporary directory. Good files must give equal pictures by both
 * routes, turned or not, and bad ones an empty image by both. A larger file of random bytes checks
 * the reading alone.
 */
#include "stitcher/image_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

using testing::TempDir;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once.
void writeBytes(const std::string& path, const std::vector<uchar>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A JPEG of `image` whose EXIF block says to turn it by 90 degrees.
std::vector<uchar> jpegTurnedByExif(const cv::Mat& image) {
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", image, jpeg);
  const std::vector<uchar> exif = {
      'E',  'x',  'i', 'f', 0, 0,        // identifier
      'I',  'I',  42,  0,   8, 0, 0, 0,  // little-endian TIFF, IFD at 8
      1,    0,                           // one entry:
      0x12, 0x01, 3,   0,   1, 0, 0, 0, 6, 0, 0, 0,  // orientation 6
      0,    0,    0,   0};                           // no further IFD
  // A JPEG segment's length counts its own two bytes but not the marker: 32 bytes of EXIF give 34,
  // stored high byte first as 0x00, 0x22.
  const int length = static_cast<int>(exif.size()) + 2;
  std::vector<uchar> segment = {0xFF, 0xE1, static_cast<uchar>(length >> 8),
                                static_cast<uchar>(length & 0xFF)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // The segment goes right after the two-byte start-of-image marker that opens every JPEG.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

TEST(ImageFile, DecodingTheBytesGivesWhatReadingTheFileGives) {
  const TempDir dir;
  const cv::Mat image = testing::renderTexture(cv::Size(96, 64), 3);
  std::vector<uchar> png, jpeg;
  cv::imencode(".png", image, png);
  cv::imencode(".jpg", image, jpeg);
  const struct {
    const char* name;
    std::vector<uchar> bytes;
  } files[] = {{"plain.jpg", jpeg},
               {"turned.jpg", jpegTurnedByExif(image)},
               {"really a png.jpg", png}};
  // The PNG under a .jpg name shows that the decoder is chosen by content, not by extension.
  for (const auto& file : files) {
    const std::string path = dir.file(file.name);
    writeBytes(path, file.bytes);
    EXPECT_EQ(readFileBytes(path), file.bytes) << file.name;
    for (const bool rotate : {false, true}) {
      const cv::Mat read = readImage(path, rotate);
      // Stops here on a failed read, since comparing two empty images would prove nothing about
      // decoding.
      ASSERT_FALSE(read.empty()) << file.name;
      EXPECT_TRUE(testing::sameImage(decodeImage(file.bytes, rotate), read))
          << file.name << (rotate ? ", rotated" : "");
    }
  }
  // The EXIF turn is applied: the 96 x 64 image comes out 64 wide.
  EXPECT_EQ(readImage(dir.file("turned.jpg"), false).cols, 64);
}

TEST(ImageFile, UnreadableFilesGiveNothing) {
  const TempDir dir;
  writeBytes(dir.file("empty.jpg"), {});
  writeBytes(dir.file("text.jpg"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
  std::filesystem::create_directory(dir.file("folder.jpg"));
  // Each name fails in its own way: no file to open, no bytes, bytes that no decoder recognises,
  // and a directory in place of a file.
  for (const char* name :
       {"missing.jpg", "empty.jpg", "text.jpg", "folder.jpg"}) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(readImage(path, false).empty()) << name;
    EXPECT_TRUE(decodeImage(readFileBytes(path), false).empty()) << name;
  }
}

TEST(ImageFile, ReadsAFileOfSeveralMegabytesWhole) {
  const TempDir dir;
  std::vector<uchar> bytes(5'500'000);
  // The Mat is only a header over the vector's memory, so randu fills `bytes` itself, with values
  // from 0 to 255 as the upper bound is exclusive.
  cv::randu(cv::Mat(bytes, false), 0, 256);
  writeBytes(dir.file("large.jpg"), bytes);
  EXPECT_EQ(readFileBytes(dir.file("large.jpg")), bytes);
}

}  // namespace
}  // namespace pellmora
