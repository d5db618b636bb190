#include "stitcher/composite_canvas.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace pellmora {
namespace {

// Free rows kept above and below a composite of `rows` rows for vertical
// shifts before the canvas has to move.
int headroomFor(int rows) { return std::max(64, rows / 8); }

}  // namespace

void CompositeCanvas::start(const cv::Mat& first, int columnsHint) {
  const int headroom = headroomFor(first.rows);
  const int rows = first.rows + 2 * headroom;
  int columns = std::max(columnsHint, first.cols);
  std::shared_ptr<platform::ZeroedMemory> memory;
  try {
    memory = std::make_shared<platform::ZeroedMemory>(static_cast<std::size_t>(rows) *
                                            columns * 3);
  } catch (const std::bad_alloc&) {
    // A system that refuses to reserve room for the whole core: start with
    // this image's width and let the pairs grow the canvas.
    columns = first.cols;
    memory = std::make_shared<platform::ZeroedMemory>(static_cast<std::size_t>(rows) *
                                            columns * 3);
  }
  const cv::Mat canvas(rows, columns, CV_8UC3, memory->data());
  first.copyTo(canvas(cv::Rect(0, headroom, first.cols, first.rows)));
  memory_ = std::move(memory);
  canvas_ = canvas;
  top_ = headroom;
  size_ = first.size();
  writtenColumns_ = first.cols;
}

cv::Mat CompositeCanvas::view() const {
  return canvas_(cv::Rect(0, top_, size_.width, size_.height));
}

void CompositeCanvas::prepareColumns(int columns) {
  if (preparing_.valid()) preparing_.wait();
  const int first = size_.width;
  const int end = std::min(size_.width + columns, canvas_.cols);
  if (first >= end) return;
  cv::Mat area =
      canvas_(cv::Range(top_, top_ + size_.height), cv::Range(first, end));
  try {
    preparing_ = std::async(std::launch::async, [area]() mutable {
      for (int row = 0; row < area.rows; ++row) {
        platform::supplyPages(area.ptr(row), area.cols * area.elemSize());
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the pages come on first touch instead.
  }
}

void CompositeCanvas::relocate(int rowsAbove, int rows, int columns,
                               int shiftRight) {
  if (preparing_.valid()) preparing_.wait();
  auto memory = std::make_shared<platform::ZeroedMemory>(static_cast<std::size_t>(rows) *
                                               columns * 3);
  const cv::Mat canvas(rows, columns, CV_8UC3, memory->data());
  view().copyTo(
      canvas(cv::Rect(shiftRight, rowsAbove, size_.width, size_.height)));
  memory_ = std::move(memory);
  canvas_ = canvas;
  top_ = rowsAbove;
  writtenColumns_ = shiftRight + size_.width;
}

void CompositeCanvas::add(const cv::Mat& second, const Placement& p) {
  if (top_ - p.firstRow < 0 ||
      top_ - p.firstRow + p.canvas.height > canvas_.rows ||
      p.canvas.width > canvas_.cols) {
    // Twice the free rows of the old canvas, so that moves grow rarer.
    const int spare =
        std::max(headroomFor(p.canvas.height), canvas_.rows - size_.height);
    const int columns = p.canvas.width > canvas_.cols
                            ? p.canvas.width + p.canvas.width / 2
                            : canvas_.cols;
    relocate(p.firstRow + spare, p.canvas.height + 2 * spare, columns, 0);
  }
  const int top = top_ - p.firstRow;
  const int bottom = top + p.canvas.height;
  const int secondTop = top + p.secondRow;
  const int secondBottom = secondTop + second.rows;
  // Columns from the seam on may still hold the first image's overlap (or
  // what wider composites left); the rows the second image leaves free
  // there must be black. Columns never written are black already.
  const cv::Range stale(p.x_seam, std::min(p.canvas.width, writtenColumns_));
  if (stale.start < stale.end) {
    canvas_(cv::Range(top, secondTop), stale).setTo(cv::Scalar::all(0));
    canvas_(cv::Range(secondBottom, bottom), stale).setTo(cv::Scalar::all(0));
  }
  second.colRange(p.partialImage, second.cols)
      .copyTo(canvas_(cv::Range(secondTop, secondBottom),
                      cv::Range(p.x_seam, p.canvas.width)));
  top_ = top;
  size_ = p.canvas;
  writtenColumns_ = std::max(writtenColumns_, p.canvas.width);
}

void CompositeCanvas::extendRight(int columns) {
  if (columns <= 0) return;
  const int width = size_.width + columns;
  if (width > canvas_.cols) relocate(top_, canvas_.rows, width + width / 2, 0);
  const cv::Range stale(size_.width, std::min(width, writtenColumns_));
  if (stale.start < stale.end) {
    canvas_(cv::Range(top_, top_ + size_.height), stale)
        .setTo(cv::Scalar::all(0));
  }
  size_.width = width;
  writtenColumns_ = std::max(writtenColumns_, width);
}

void CompositeCanvas::prependScale(const cv::Mat& scale) {
  const int rows = std::max(scale.rows, size_.height);
  const int spare = std::max(headroomFor(rows), canvas_.rows - size_.height);
  relocate(spare, rows + 2 * spare, canvas_.cols + scale.cols, scale.cols);
  scale.copyTo(canvas_(cv::Rect(0, top_, scale.cols, scale.rows)));
  size_ = cv::Size(scale.cols + size_.width, rows);
}

}  // namespace pellmora
