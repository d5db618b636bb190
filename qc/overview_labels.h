// Where the seam numbers go above the QC picture's overview, a strip of the
// whole core cut into lines of the picture's width: each number beside its
// seam's mark, whole inside the line of its mark, and never over another.
#pragma once

#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace pellmora {

// The font of the QC picture's small text, the seam numbers among it.
inline constexpr int kSmallFont = cv::FONT_HERSHEY_SIMPLEX;
inline constexpr double kSmallFontScale = 0.45;

struct OverviewLabel {
  std::string text;
  cv::Scalar colour;
  int mark = 0;             // the seam's column on the strip
  bool leftOfMark = false;  // a failed pair's number, whose mark the next
                            // seam's may share
  // Laid out: the line of the mark, the left end of the text within the
  // line, and the row of numbers above the line, from the top.
  int line = 0;
  int x = 0;
  int row = 0;
};

// The width of `text` as the overview writes it.
int labelWidth(const std::string& text);

// Lays out `labels` on a strip cut into lines of `lineWidth` columns: on the
// mark's line, 3 columns right of the mark (left of it when leftOfMark),
// moved inside the line where it would stick out, on the first row where it
// clears the labels before it. Returns the number of rows of each of the
// strip's `lines` lines, at least 1.
std::vector<int> layOutLabels(std::vector<OverviewLabel>& labels, int lineWidth,
                              int lines);

}  // namespace pellmora
