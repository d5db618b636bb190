#include "image/exif_orientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellmora {
namespace {

// An APP1 body: "Exif\0\0", a TIFF header in the given byte order and a
// first directory of one entry with `tag` and `value` (type SHORT).
std::vector<unsigned char> exifBody(bool bigEndian, unsigned tag,
                                    unsigned value) {
  std::vector<unsigned char> body = {'E', 'x', 'i', 'f', 0, 0};
  const auto put = [&](unsigned number, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      body.push_back(static_cast<unsigned char>(number >> shift));
    }
  };
  body.push_back(bigEndian ? 'M' : 'I');
  body.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);  // the first directory right after the header
  put(1, 2);  // one entry
  put(tag, 2);
  put(3, 2);  // SHORT
  put(1, 4);
  put(value, 2);
  put(0, 2);
  put(0, 4);  // no next directory
  return body;
}

struct ExifCase {
  const char* label;
  std::vector<unsigned char> body;
  int orientation;
  friend void PrintTo(const ExifCase& c, std::ostream* os) { *os << c.label; }
};

class ExifOrientation : public testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientation, IsReadOrAsStored) {
  const std::vector<unsigned char>& body = GetParam().body;
  EXPECT_EQ(exifOrientation(body.data(), body.size()), GetParam().orientation);
}

std::vector<unsigned char> cut(std::vector<unsigned char> body, std::size_t to) {
  body.resize(to);
  return body;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExifOrientation,
    testing::Values(
        ExifCase{"LittleEndianTurned", exifBody(false, 0x0112, 6), 6},
        ExifCase{"BigEndianUpsideDown", exifBody(true, 0x0112, 3), 3},
        ExifCase{"AsStored", exifBody(false, 0x0112, 1), 1},
        ExifCase{"InvalidValue", exifBody(true, 0x0112, 9), 1},
        ExifCase{"OtherTagOnly", exifBody(false, 0x010F, 6), 1},
        ExifCase{"EntryCutShort", cut(exifBody(false, 0x0112, 6), 24), 1},
        ExifCase{"NotExif", {'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0,
                             0, 0, 0, 0},
                 1},
        ExifCase{"Empty", {}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
