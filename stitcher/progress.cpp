#include "stitcher/progress.h"

#include <cmath>

namespace pellmora {

int pairProgress(int pair, int imageCount) {
  const double quotient = static_cast<double>(pair) / imageCount;
  // The default rounding mode takes an exact half to the even neighbour.
  return static_cast<int>(std::nearbyint(quotient * 100));
}

}  // namespace pellmora
