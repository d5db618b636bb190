/*
 * Keeps the tuning numbers in one map of doubles and looks them up by key; a missing key would
 * throw std::out_of_range.
 */
#include "stitcher/tuning.h"

namespace pellmora {

const std::map<std::string, double> CONFIG = {
    {"overlap", 0.35},
    {"max_features", 500},
    {"scale_factor", 0.5},
    {"flann_checks", 12},
};

double overlapFraction() { return CONFIG.at("overlap"); }
double scaleFactor() { return CONFIG.at("scale_factor"); }
int maxFeatures() { return static_cast<int>(CONFIG.at("max_features")); }
int flannChecks() { return static_cast<int>(CONFIG.at("flann_checks")); }

}  // namespace pellmora
