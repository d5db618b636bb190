// Progress values of a batch run.
#pragma once

namespace pellmora {

// Progress of pair `pair` in a run over `imageCount` images: pair / count
// × 100 in double precision, rounded to the nearest integer, an exact half
// to the even neighbour.
int pairProgress(int pair, int imageCount);

}  // namespace pellmora
