// The composite of a run, held in one canvas that grows in place: each
// image's block is copied once, and the composite is a view into it.
#pragma once

#include <future>
#include <memory>
#include <opencv2/core.hpp>

#include "stitcher/placement.h"
#include "common/platform/zeroed_memory.h"

namespace pellmora {

class CompositeCanvas {
 public:
  // Whether a composite has been started.
  bool empty() const { return !memory_; }

  // Starts the composite as a copy of `first`, reserving room for about
  // `columnsHint` columns so that later pairs rarely move the canvas.
  void start(const cv::Mat& first, int columnsHint);

  // The composite so far: pixel for pixel what building a new black canvas
  // per pair gives. The view stays valid until the next change.
  cv::Mat view() const;

  // Adds `second` at `placement`, computed for view()'s size, which must
  // fit: the columns from the seam on become the second image's block on
  // black, the first image's columns before the seam stay where they are,
  // moved down by the placement's first row. On an exception (no memory)
  // the composite is unchanged.
  void add(const cv::Mat& second, const Placement& placement);

  // Has the system supply, on another thread, the memory of the `columns`
  // columns right of the composite in its rows, where the next image will
  // most likely go, so that adding it does not wait for fresh pages. Never
  // throws; the composite stays as it is.
  void prepareColumns(int columns);

  // Adds `columns` black columns at the composite's right end.
  void extendRight(int columns);

  // Puts `scale` at the top left on black with the composite right after it
  // at the top.
  void prependScale(const cv::Mat& scale);

 private:
  // Moves the composite into a new canvas with `rowsAbove` free rows above
  // it, room for `rows` rows from its top and for `columns` columns.
  void relocate(int rowsAbove, int rows, int columns, int shiftRight);

  std::shared_ptr<platform::ZeroedMemory> memory_;
  cv::Mat canvas_;  // the whole reserved canvas
  int top_ = 0;     // canvas row of the composite's first row
  cv::Size size_;   // size of the composite
  // Columns that were ever written. Every canvas pixel outside the
  // composite's rows, or right of these columns, is black; pixels in the
  // composite's rows right of its width may hold what earlier, wider
  // composites left there.
  int writtenColumns_ = 0;
  // Declared after memory_: waited for before that memory goes away.
  std::future<void> preparing_;
};

}  // namespace pellmora
