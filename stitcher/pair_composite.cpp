/*
 * Copies the first image's columns left of the seam and the second image's remaining columns from
 * the seam on, without blending. The fit is checked before the placement's numbers are used as
 * ranges.
 */
#include "stitcher/pair_composite.h"

namespace pellmora {

cv::Mat composePair(const cv::Mat& first, const cv::Mat& second,
                    const Placement& p) {
  if (!p.fits) throw PairFailure("the pair's placement does not fit");
  cv::Mat canvas = cv::Mat::zeros(p.canvas, CV_8UC3);
  first.colRange(0, p.x_seam)
      .copyTo(canvas(cv::Rect(0, p.firstRow, p.x_seam, first.rows)));
  const int secondColumns = second.cols - p.partialImage;
  second.colRange(p.partialImage, second.cols)
      .copyTo(
          canvas(cv::Rect(p.x_seam, p.secondRow, secondColumns, second.rows)));
  return canvas;
}

}  // namespace pellmora
