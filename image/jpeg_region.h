// Decoding only part of an image file: a block of rows and columns at full
// size, or the whole image reduced by 2, 4 or 8. A JPEG is decoded by
// libjpeg-turbo, which skips the rows above the block, leaves out the columns
// beside it and stops below it; any other file, or a JPEG that asks to be
// shown turned (EXIF orientation), is decoded whole, as the stitcher reads
// it, and cut. Pixels are 8-bit BGR as the stitcher sees them.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pellmora {

// The pixels of `block` (clipped to the image) of the image at `path`, as
// cv::imread would show them; empty when the file cannot be decoded.
cv::Mat decodeBlock(const std::string& path, cv::Rect block);

// The whole image at `path` decoded at 1 / `reduction` of its size (rounded
// up), `reduction` being 1, 2, 4 or 8; empty when the file cannot be
// decoded.
cv::Mat decodeReduced(const std::string& path, int reduction);

}  // namespace pellmora
