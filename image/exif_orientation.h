// The orientation an Exif segment asks a picture to be shown in: tag 0x0112
// of its first directory, 1 ("as stored") to 8, read from the body of a JPEG
// APP1 segment ("Exif\0\0" and a TIFF header onwards).
#pragma once

#include <cstddef>

namespace pellmora {

// The orientation in the APP1 body of `size` bytes at `body`; 1 when the
// body is not Exif, is cut short, names no orientation or an invalid one.
int exifOrientation(const unsigned char* body, std::size_t size);

}  // namespace pellmora
