// Where each tile of a synthetic core ended up in a stitched image, found
// from the pixels alone: both placement modes copy pixels unchanged, so a
// patch from the middle of a tile occurs exactly once in the output.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace pellmora::bench {

// The top-left corner of each tile (as the engine sees it, rotated for a
// vertical core) in `stitched`, searched within `reach` pixels of where
// `truth` (the tiles' true corners, in order) puts it relative to the tile
// found before; none for a tile that is not in the image.
std::vector<std::optional<cv::Point>> findTiles(
    const cv::Mat& stitched, const std::vector<cv::Mat>& tiles,
    const std::vector<cv::Point2d>& truth, int reach);

}  // namespace pellmora::bench
