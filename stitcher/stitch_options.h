// What a Stitcher is asked to do: how it finds and places the images of a
// run and how it writes the output image. Every field has the default of a
// plain run in the window (no mask, no scale image, a horizontal core).
#pragma once

#include <string>

#include "stitcher/offset_estimation.h"
#include "stitcher/tiff/tiff_writer.h"

namespace pellmora {

// How a run places its images. Default: as described in stitcher.h.
// Accurate: offsets are kept as fractions (to a thousandth of a pixel),
// measured between each image and the one before it, refined on the
// full-resolution overlap, found by phase correlation where SIFT finds too
// few matches; each image's position along the core is kept as a fraction
// and rounded once, to the nearest pixel, when the image is placed; a pair
// that cannot be measured, or whose measured place lies before the
// composite's start, is placed at the expected step (the median step of the
// measured pairs), so that every readable image is in the output, whatever
// its size (an unreadable one leaves its place black). Seams, canvas and
// copies follow the same rules in both.
enum class PlacementMode { Default, Accurate };

struct StitchOptions {
  // Keypoints only within the strips' mask band ("Mask Images").
  bool enableMask = false;
  // An image put once at the output's left end; empty for none.
  std::string scaleImage = {};
  // Every image turned a quarter counter-clockwise first ("Vertical Core").
  bool verticalCore = false;
  // How the images are placed.
  PlacementMode placement = PlacementMode::Default;
  // The neighbour search of the ratio test.
  Matcher matcher = platformMatcher();
  // How an output image whose path ends in ".tiff" or ".tif" is written;
  // any other extension selects OpenCV's encoder for it.
  TiffWriteOptions tiff = {};

  // Throws std::invalid_argument naming the first field that holds no
  // valid value.
  void Check() const;
};

}  // namespace pellmora
