/*
 * Compares partial and reduced decoding of an image file with OpenCV's decode of the whole file.
 * Each case writes a textured JPEG to a temporary folder, with an EXIF segment spliced in when the
 * case asks for one, then holds decodeBlock and decodeReduced against cv::imread on that same
 * file. A separate test covers a file that is no image and a path with no file.
 */
#include "image/jpeg_region.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>

#include "stitcher/test_fixtures.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

// A JPEG of `image` whose EXIF segment asks for `orientation` (1: as
// stored, 6: a quarter turn clockwise); 0 writes no EXIF segment.
std::string jpegWithOrientation(const cv::Mat& image, int orientation) {
  std::vector<uchar> bytes;
  cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, 92});
  if (orientation == 0) return std::string(bytes.begin(), bytes.end());
  // APP1: "Exif\0\0", a little-endian TIFF header and one directory entry,
  // Orientation (0x0112), SHORT, count 1.
  const unsigned char exif[] = {0xFF,
                                0xE1,
                                0x00,
                                0x22,
                                'E',
                                'x',
                                'i',
                                'f',
                                0,
                                0,
                                'I',
                                'I',
                                0x2A,
                                0x00,
                                0x08,
                                0x00,
                                0x00,
                                0x00,
                                0x01,
                                0x00,
                                0x12,
                                0x01,
                                0x03,
                                0x00,
                                0x01,
                                0x00,
                                0x00,
                                0x00,
                                static_cast<unsigned char>(orientation),
                                0x00,
                                0x00,
                                0x00,
                                0x00,
                                0x00,
                                0x00,
                                0x00};
  // A JPEG must open with its two-byte SOI marker, so the segment goes straight after it and the
  // encoder's remaining bytes follow unchanged. The segment is appended with its size because it
  // contains zero bytes, at which a plain C string would end.
  std::string text(bytes.begin(), bytes.begin() + 2);  // SOI
  text.append(reinterpret_cast<const char*>(exif), sizeof exif);
  text.append(bytes.begin() + 2, bytes.end());
  return text;
}

// One block to decode. The block is in the coordinates of the image as shown, so after any EXIF
// turn.
struct BlockCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  int orientation;
  cv::Rect block;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.label; }

class DecodeBlock : public ::testing::TestWithParam<BlockCase> {};

// Whatever part is asked for, the pixels are those of a whole decode by the
// library the stitcher reads with, turned as it turns them.
TEST_P(DecodeBlock, GivesThePixelsOfAWholeDecode) {
  // Neither 500 nor 340 is a multiple of 8, so the last JPEG blocks at the right and bottom edges
  // are only partly image.
  const cv::Mat image = testing::renderTexture({500, 340}, 9);
  TemporaryFolder folder;
  const std::string path = (folder.path() / "a.jpg").string();
  // The stream is a temporary that closes the file at the end of the statement, before anything
  // reads it. Binary mode keeps newline bytes from being translated on Windows.
  std::ofstream(path, std::ios::binary)
      << jpegWithOrientation(image, GetParam().orientation);
  const cv::Mat whole = cv::imread(path, cv::IMREAD_COLOR);
  // Without a decoded reference the comparisons below would mean nothing, so the test stops here.
  ASSERT_FALSE(whole.empty());
  // The library honours the orientation the segment asks for.
  EXPECT_EQ(whole.cols, GetParam().orientation == 6 ? 340 : 500);
  // Taking a part that reaches outside a cv::Mat throws, so the block is clipped first: {450, 320,
  // 100, 100} in 500 by 340 leaves 50 by 20 pixels.
  const cv::Rect inside =
      GetParam().block & cv::Rect(0, 0, whole.cols, whole.rows);
  EXPECT_TRUE(
      testing::sameImage(decodeBlock(path, GetParam().block), whole(inside)));
  EXPECT_TRUE(testing::sameImage(decodeReduced(path, 8),
                                 cv::imread(path, cv::IMREAD_REDUCED_COLOR_8)));
}

// For "unaligned_middle" the decoder's margin starts the columns at 37 - 32 = 5, which libjpeg
// moves down to a block boundary at 0, so the result must be cut from column 37. At "right_edge"
// the margin is clipped to 500. "exif_quarter_turn" goes through the whole decode instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBlock,
    ::testing::Values(BlockCase{"whole", 0, {0, 0, 500, 340}},
                      BlockCase{"unaligned_middle", 0, {37, 53, 181, 97}},
                      BlockCase{"right_edge", 0, {430, 10, 70, 300}},
                      BlockCase{"bottom_rows", 0, {0, 300, 500, 40}},
                      BlockCase{"beyond_the_image", 0, {450, 320, 100, 100}},
                      BlockCase{"exif_as_stored", 1, {37, 53, 181, 97}},
                      BlockCase{"exif_quarter_turn", 6, {37, 53, 181, 97}}),
    [](const auto& info) { return std::string(info.param.label); });

// Failure is reported as an empty image, not as an exception, by both functions.
TEST(DecodeBlock, NoImageGivesNothing) {
  TemporaryFolder folder;
  const std::string path = (folder.path() / "a.jpg").string();
  std::ofstream(path) << "random bytes, no image";
  EXPECT_TRUE(decodeBlock(path, {0, 0, 10, 10}).empty());
  EXPECT_TRUE(decodeReduced(path, 8).empty());
  EXPECT_TRUE(
      decodeBlock((folder.path() / "none.jpg").string(), {0, 0, 5, 5}).empty());
}

}  // namespace
}  // namespace pellmora
