// The four stages of the pipeline, in the order a folder passes them (the
// scan stands alone), and their names as the workers' failure lines give
// them.
#pragma once

#include <string>

namespace pellmora {

enum class Stage { Scan, Stack, Stitch, Archive };

// "Scan", "Stack", "Stitch" or "Archive".
std::string stageName(Stage stage);

}  // namespace pellmora
