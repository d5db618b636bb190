// The measured position of a pair's second image relative to its first.
#pragma once

#include <stdexcept>

namespace pellmora {

// Offsets in pixels of the full-size images: x to the right, y downward.
// With the engine's tuning both are even whole numbers.
struct OffsetPair {
  double x_offset = 0.0;
  double y_offset = 0.0;
};

// A failure of one image pair that the batch loop logs and survives; the
// message says why the pair failed.
class PairFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pellmora
