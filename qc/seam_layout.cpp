/*
 * Works out rectangles and column ranges from the placements by integer arithmetic alone, without
 * reading an image. The order of the list matters: a later placement covers the earlier ones from
 * its visible edge rightwards.
 */
#include "qc/seam_layout.h"

#include <algorithm>
#include <climits>

namespace pellmora {

cv::Size coveredSize(const std::vector<ImagePlacement>& placements) {
  cv::Size size(0, 0);
  for (const ImagePlacement& p : placements) {
    size.width = std::max(size.width, p.x + p.size.width);
    size.height = std::max(size.height, p.y + p.size.height);
  }
  return size;
}

// Walks from the last image back, carrying the leftmost visible edge met so far. Images 100 wide
// at x 0 and 65, the second visible from 82, give [82, 165) and then [0, 82).
std::vector<cv::Range> visibleColumns(
    const std::vector<ImagePlacement>& placements) {
  std::vector<cv::Range> columns(placements.size());
  int coveredFrom = INT_MAX;  // the leftmost visible edge of later images
  for (std::size_t i = placements.size(); i-- > 0;) {
    const ImagePlacement& p = placements[i];
    const int start = std::max(p.visibleX, p.x);
    const int end = std::min(coveredFrom, p.x + p.size.width);
    columns[i] = end > start ? cv::Range(start, end) : cv::Range(start, start);
    coveredFrom = std::min(coveredFrom, p.visibleX);
  }
  return columns;
}

std::optional<std::size_t> placementOf(
    const std::vector<ImagePlacement>& placements, const std::string& path) {
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (placements[i].path == path) return i;
  }
  return std::nullopt;
}

cv::Rect seamBlock(const std::vector<ImagePlacement>& placements,
                   std::size_t second, cv::Size size) {
  const ImagePlacement& b = placements.at(second);
  // The first placement has no seam before it and is paired with itself.
  const ImagePlacement& a = second > 0 ? placements[second - 1] : b;
  int top = std::max(a.y, b.y);
  int bottom = std::min(a.y + a.size.height, b.y + b.size.height);
  // Without shared rows the second image's own rows are used.
  if (bottom <= top) {
    top = b.y;
    bottom = b.y + b.size.height;
  }
  const cv::Size covered = coveredSize(placements);
  cv::Rect block(b.visibleX - size.width / 2,
                 (top + bottom) / 2 - size.height / 2, size.width, size.height);
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow,
  // when the block is larger than the output; the last line then trims it.
  block.x = std::clamp(block.x, 0, std::max(0, covered.width - size.width));
  block.y = std::clamp(block.y, 0, std::max(0, covered.height - size.height));
  return block & cv::Rect(0, 0, covered.width, covered.height);
}

cv::Rect sourceBlock(const ImagePlacement& placement, cv::Rect area,
                     bool turned) {
  const cv::Rect placed(placement.x, placement.y, placement.size.width,
                        placement.size.height);
  const cv::Rect inside = area & placed;
  if (inside.empty()) return {};
  const cv::Rect local = inside - placed.tl();
  if (!turned) return local;
  // A quarter turn counter-clockwise shows source pixel (row j, column
  // w − 1 − i) at row i, column j, with w the source width (placed rows).
  const int sourceWidth = placement.size.height;
  // With a source width of 100, placed rows 20 to 59 come from source columns 79 down to 40, so
  // the block starts at 100 - 60 = 40.
  return {sourceWidth - local.br().y, local.x, local.height, local.width};
}

}  // namespace pellmora
