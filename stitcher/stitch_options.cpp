/*
 * Rejects a placement or matcher outside the named enum values, as a cast could produce, and
 * leaves the TIFF fields to their own check.
 */
#include "stitcher/stitch_options.h"

#include <stdexcept>

namespace pellmora {

void StitchOptions::Check() const {
  if (placement != PlacementMode::Default &&
      placement != PlacementMode::Accurate) {
    throw std::invalid_argument("StitchOptions: placement names no mode");
  }
  if (matcher != Matcher::Flann && matcher != Matcher::BruteForce) {
    throw std::invalid_argument("StitchOptions: matcher names no matcher");
  }
  tiff.Check();
}

}  // namespace pellmora
