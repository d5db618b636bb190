#include "bench/accuracy/tile_finder.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace pellmora::bench {
namespace {

constexpr int kPatch = 96;

// The corner of `tile` in `stitched` when its middle patch lies within the
// search area around `guess`; none when no place matches exactly.
std::optional<cv::Point> findTile(const cv::Mat& stitched, const cv::Mat& tile,
                                  cv::Point guess, int reach) {
  const cv::Rect patch(tile.cols / 2 - kPatch / 2, tile.rows / 2 - kPatch / 2,
                       kPatch, kPatch);
  const cv::Rect area =
      cv::Rect(guess.x + patch.x - reach, guess.y + patch.y - reach,
               kPatch + 2 * reach, kPatch + 2 * reach) &
      cv::Rect(cv::Point(), stitched.size());
  if (area.width < kPatch || area.height < kPatch) return std::nullopt;
  cv::Mat scores;
  cv::matchTemplate(stitched(area), tile(patch), scores, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, nullptr, &at, nullptr);
  // The scores carry rounding errors of their own: the pixels decide.
  const cv::Rect match(area.x + at.x, area.y + at.y, kPatch, kPatch);
  cv::Mat difference;
  cv::absdiff(stitched(match), tile(patch), difference);
  if (cv::countNonZero(difference.reshape(1)) > 0) return std::nullopt;
  return cv::Point(match.x - patch.x, match.y - patch.y);
}

}  // namespace

std::vector<std::optional<cv::Point>> findTiles(
    const cv::Mat& stitched, const std::vector<cv::Mat>& tiles,
    const std::vector<cv::Point2d>& truth, int reach) {
  std::vector<std::optional<cv::Point>> found(tiles.size());
  // The first tile is searched over the left end of the image.
  std::optional<cv::Point> anchor;
  size_t anchorIndex = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    cv::Point guess;
    int searchReach = reach;
    if (anchor) {
      const cv::Point2d step = truth[i] - truth[anchorIndex];
      guess = *anchor + cv::Point(static_cast<int>(std::lround(step.x)),
                                  static_cast<int>(std::lround(step.y)));
    } else {
      guess = cv::Point(static_cast<int>(std::lround(truth[i].x)), 0);
      searchReach = std::max(reach, stitched.rows);
    }
    found[i] = findTile(stitched, tiles[i], guess, searchReach);
    if (found[i]) {
      anchor = found[i];
      anchorIndex = i;
    }
  }
  return found;
}

}  // namespace pellmora::bench
