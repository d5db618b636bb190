/*
 * Finds the orientation entry in the first directory of an Exif body and answers 1 whenever a
 * check fails, so the caller has no error to handle.
 */
#include "image/exif_orientation.h"

#include <cstring>

namespace pellmora {
namespace {

// The 16- or 32-bit number at `at` in the byte order of a TIFF header.
unsigned number(const unsigned char* at, int bytes, bool bigEndian) {
  unsigned value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= static_cast<unsigned>(at[bigEndian ? i : bytes - 1 - i])
             << (8 * (bytes - 1 - i));
  }
  return value;
}

}  // namespace

int exifOrientation(const unsigned char* body, std::size_t size) {
  // Six bytes of identifier and eight of TIFF header make 14, which keeps the header reads below
  // inside the body.
  if (size < 14 || std::memcmp(body, "Exif\0\0", 6) != 0) return 1;
  const unsigned char* tiff = body + 6;
  const std::size_t length = size - 6;
  const bool bigEndian = tiff[0] == 'M';
  const std::size_t ifd = number(tiff + 4, 4, bigEndian);
  if (ifd + 2 > length) return 1;
  const std::size_t entries = number(tiff + ifd, 2, bigEndian);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > length) break;
    if (number(tiff + entry, 2, bigEndian) == 0x0112) {
      // The value field starts 8 bytes into the entry, and a SHORT fills its first two bytes in
      // either byte order.
      const unsigned value = number(tiff + entry + 8, 2, bigEndian);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

}  // namespace pellmora
