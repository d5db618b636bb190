// Stage operations that say when they begin on a folder and how they ended,
// for a display of what is running: the window's status line and list.
#pragma once

#include <functional>
#include <string>

#include "pipeline/stage.h"
#include "pipeline/stage_outcome.h"
#include "pipeline/stage_workers.h"

namespace pellmora {

struct StageEvents {
  std::function<void(Stage stage, const std::string& coreFolder)> began;
  std::function<void(Stage stage, const std::string& coreFolder,
                     const StageOutcome& outcome)>
      ended;
};

// `operations`, each telling `events` on its worker's thread that it begins,
// then how it ended: a thrown failure becomes the failed outcome that the
// workers would make of it, and is returned as that value.
StageOperations observedOperations(const StageOperations& operations,
                                   const StageEvents& events);

}  // namespace pellmora
