// What is wrong with an image file, in words a user can act on: why it
// cannot be decoded at all, and what the JPEG decoder warns about a file it
// decodes all the same (data cut short or corrupt, its missing or broken
// rows filled in).
#pragma once

#include <string>

#include "image/image_file.h"

namespace pellmora {

// Why `encoded`, read from a file, gives no image: "the file is empty",
// "the file ends at byte N, within the JPEG header", libjpeg's error for a
// damaged JPEG header, "not a JPEG or PNG image", ...
std::string whyUndecodable(const EncodedImage& encoded);

// What the JPEG decoder warns of in `encoded`: "truncated at byte N, its
// missing rows grey" or "damaged JPEG data", followed by libjpeg's first
// warning in its words ("(libjpeg: Corrupt JPEG data: premature end of data
// segment)"); empty for a JPEG that decodes without one, and for other
// files. Decodes the data at an eighth of its size, which reads all of it.
std::string jpegDamage(const EncodedImage& encoded);

}  // namespace pellmora
