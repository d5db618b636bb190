#include "pipeline/observed_operations.h"

namespace pellmora {
namespace {

template <typename Work>
StageOutcome observe(const StageEvents& events, Stage stage,
                     const std::string& folder, const Work& work) {
  events.began(stage, folder);
  const StageOutcome outcome = outcomeOf(work);
  events.ended(stage, folder, outcome);
  return outcome;
}

StageOperation observed(StageOperation operation, const StageEvents& events,
                        Stage stage) {
  return [operation, events, stage](const std::string& folder) {
    return observe(events, stage, folder, [&] { return operation(folder); });
  };
}

PassingStageOperation observed(PassingStageOperation operation,
                               const StageEvents& events, Stage stage) {
  return [operation, events, stage](const std::string& folder,
                                    const PassOn& passOn) {
    return observe(events, stage, folder,
                   [&] { return operation(folder, passOn); });
  };
}

}  // namespace

StageOperations observedOperations(const StageOperations& operations,
                                   const StageEvents& events) {
  return {observed(operations.scan, events, Stage::Scan),
          observed(operations.stack, events, Stage::Stack),
          observed(operations.stitch, events, Stage::Stitch),
          observed(operations.archive, events, Stage::Archive)};
}

}  // namespace pellmora
