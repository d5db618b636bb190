/*
 * Places seam numbers in two passes. The first finds the line and column of each label from its
 * mark; the second, over the labels sorted by line and column, stacks those that would collide
 * onto further rows. The caller's vector is left in the sorted order.
 */
#include "qc/overview_labels.h"

#include <algorithm>

namespace pellmora {
namespace {

constexpr int kClearance = 4;  // columns between two numbers on one row

}  // namespace

int labelWidth(const std::string& text) {
  int baseline = 0;
  return cv::getTextSize(text, kSmallFont, kSmallFontScale, 1, &baseline).width;
}

std::vector<int> layOutLabels(std::vector<OverviewLabel>& labels, int lineWidth,
                              int lines) {
  for (OverviewLabel& label : labels) {
    const int width = labelWidth(label.text);
    // Needs lineWidth and lines above zero. A mark past the strip's end stays on the last line.
    label.line = std::clamp(label.mark / lineWidth, 0, lines - 1);
    const int mark = label.mark - label.line * lineWidth;
    const int x = label.leftOfMark ? mark - 3 - width : mark + 3;
    label.x = std::clamp(x, 0, std::max(0, lineWidth - width));
  }
  std::stable_sort(labels.begin(), labels.end(),
                   [](const OverviewLabel& a, const OverviewLabel& b) {
                     return a.line != b.line ? a.line < b.line : a.x < b.x;
                   });
  std::vector<int> rows(lines, 1);
  std::vector<int> rowEnds;  // where each row's last number ends, this line
  int line = -1;
  for (OverviewLabel& label : labels) {
    if (label.line != line) {
      line = label.line;
      rowEnds.clear();
    }
    std::size_t row = 0;
    while (row < rowEnds.size() && rowEnds[row] + kClearance > label.x) ++row;
    if (row == rowEnds.size()) rowEnds.push_back(0);
    rowEnds[row] = label.x + labelWidth(label.text);
    label.row = static_cast<int>(row);
    rows[line] = std::max(rows[line], static_cast<int>(rowEnds.size()));
  }
  return rows;
}

}  // namespace pellmora
