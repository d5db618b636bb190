// Where the parts of a stitched core lie in its output image, worked out
// from the placements alone: which columns of each placed image are still
// seen, where each seam is, the block around a seam to show at full size,
// and which block of an image file that block comes from. All rectangles
// are in output pixels unless named source blocks.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "stitcher/stitcher.h"

namespace pellmora {

// The size of the output image that the placements cover.
cv::Size coveredSize(const std::vector<ImagePlacement>& placements);

// For each placement, the output columns [start, end) where it is seen: from
// its visible edge to the first later visible edge or its right end; empty
// when later images cover it wholly.
std::vector<cv::Range> visibleColumns(
    const std::vector<ImagePlacement>& placements);

// The index in `placements` of the image at `path`, if it was placed.
std::optional<std::size_t> placementOf(
    const std::vector<ImagePlacement>& placements, const std::string& path);

// The block of `size` centred on the seam where placements[second] was
// joined onto placements[second − 1], in the middle of the rows the two
// share, moved inside the covered size.
cv::Rect seamBlock(const std::vector<ImagePlacement>& placements,
                   std::size_t second, cv::Size size);

// The block of the image file behind `placement` that shows the part of
// output rectangle `area` inside the placed image, for an image rotated a
// quarter turn counter-clockwise when `turned`; empty when they do not meet.
cv::Rect sourceBlock(const ImagePlacement& placement, cv::Rect area,
                     bool turned);

}  // namespace pellmora
