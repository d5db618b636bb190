// A QC picture reduced to travel inside the run page as a data: URI, so that
// the page can be mailed alone.
#pragma once

#include <string>

namespace pellmora {

struct EmbeddedPicture {
  std::string dataUri;  // "data:image/jpeg;base64,..."
  int width = 0;        // of the reduced picture, in pixels
  int height = 0;
};

// The widest picture carried; a wider one is reduced to this width.
inline constexpr int kEmbeddedPictureWidth = 1600;

// The picture at `path`, reduced to kEmbeddedPictureWidth when wider, as a
// JPEG inside a data: URI. Throws std::runtime_error naming the file when it
// cannot be read or decoded.
EmbeddedPicture embeddedPicture(const std::string& path);

// `bytes` in base64 (RFC 4648, with padding).
std::string base64(const std::string& bytes);

}  // namespace pellmora
