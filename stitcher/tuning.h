// The engine's fixed tuning table and the numbers derived from it.
#pragma once

#include <map>
#include <string>

namespace pellmora {

// Tuning table of the engine, filled at load time and never changed:
// overlap (fraction of the second image's width), max_features (SIFT
// nfeatures), scale_factor (resize factor of the strips), flann_checks.
extern const std::map<std::string, double> CONFIG;

// CONFIG's entries, read once; the map stays the public face of the table.
double overlapFraction();
double scaleFactor();
int maxFeatures();
int flannChecks();

}  // namespace pellmora
