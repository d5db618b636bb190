/*
 * Builds JPEG files in memory, puts a chosen EXIF orientation into them, and checks
 * exifOrientation and decodeJpeg on the result. OpenCV's own reader gives the expected picture, so
 * the two readers must agree on every orientation from 1 to 8. A last test takes a file with no
 * Exif segment.
 */
#include "stacker/jpeg_codec.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "stacker/test_images.h"

namespace pellmora {
namespace {

// `jpeg` with an Exif segment that gives `orientation`, in the byte order
// "II" (little-endian) or "MM", right after its start-of-image marker.
std::vector<unsigned char> withOrientation(std::vector<unsigned char> jpeg,
                                           int orientation, bool bigEndian) {
  std::vector<unsigned char> tiff;
  // Appends the lowest `bytes` bytes of `value` in the chosen order: put(42, 2) gives 00 2A for
  // "MM" and 2A 00 for "II".
  const auto put = [&](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      tiff.push_back(static_cast<unsigned char>(value >> shift));
    }
  };
  // This assignment replaces the whole vector, so it has to come before the first put.
  tiff = {static_cast<unsigned char>(bigEndian ? 'M' : 'I'),
          static_cast<unsigned char>(bigEndian ? 'M' : 'I')};
  put(42, 2);
  put(8, 4);  // IFD0 right after the header
  put(1, 2);  // one entry: orientation, a SHORT
  put(0x0112, 2);
  put(3, 2);
  put(1, 4);
  // The value field is four bytes wide and a SHORT fills its first two in either byte order, so
  // the padding follows it.
  put(orientation, 2);
  put(0, 2);
  put(0, 4);  // no next IFD
  std::vector<unsigned char> segment = {0xFF, 0xE1};
  // The length counts its own two bytes and the six of the Exif mark, but not the marker FF E1: 2
  // + 6 + 26 = 34.
  const std::size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<unsigned char>(length >> 8));
  segment.push_back(static_cast<unsigned char>(length));
  // The explicit length 6 keeps both zero bytes; without it the string would end after "Exif".
  for (const char c : std::string("Exif\0\0", 6)) segment.push_back(c);
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

struct OrientationCase {
  std::string name;
  int orientation;
  bool bigEndian;
  friend void PrintTo(const OrientationCase& c, std::ostream* os) {
    *os << c.name;
  }
};

class JpegOrientation : public ::testing::TestWithParam<OrientationCase> {};

// Turned exactly as the stitcher's reader (OpenCV's) turns the file.
TEST_P(JpegOrientation, TurnsTheImageAsOpenCvDoes) {
  std::vector<unsigned char> plain;
  ASSERT_TRUE(cv::imencode(".jpg", texturedScene({48, 32}, 3), plain));
  const auto jpeg =
      withOrientation(plain, GetParam().orientation, GetParam().bigEndian);
  EXPECT_EQ(exifOrientation(jpeg), GetParam().orientation);
  // IMREAD_COLOR applies the EXIF orientation by itself.
  const cv::Mat expected = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  const cv::Mat decoded = decodeJpeg(jpeg, "x.jpg");
  ASSERT_EQ(decoded.size(), expected.size());
  // Above 40 dB the root mean square error is below 2.55 of 255, which leaves room for rounding
  // but not for a wrong turn.
  EXPECT_GT(cv::PSNR(decoded, expected), 40);
}

// Orientations 5 to 8 swap the sides, so 48x32 comes out as 32x48 and the size check catches a
// missing turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegOrientation,
    ::testing::Values(OrientationCase{"AsStored", 1, false},
                      OrientationCase{"Mirrored", 2, false},
                      OrientationCase{"UpsideDown", 3, true},
                      OrientationCase{"MirroredUpsideDown", 4, false},
                      OrientationCase{"Transposed", 5, true},
                      OrientationCase{"TurnedRight", 6, false},
                      OrientationCase{"TurnedRightBigEndian", 6, true},
                      OrientationCase{"Transversed", 7, false},
                      OrientationCase{"TurnedLeft", 8, true}),
    [](const auto& info) { return info.param.name; });

TEST(JpegOrientation, IsAsStoredWithoutExif) {
  std::vector<unsigned char> plain;
  ASSERT_TRUE(cv::imencode(".jpg", texturedScene({48, 32}, 3), plain));
  EXPECT_EQ(exifOrientation(plain), 1);
  EXPECT_EQ(decodeJpeg(plain, "x.jpg").size(), cv::Size(48, 32));
}

}  // namespace
}  // namespace pellmora
