/*
 * Runs an operation and turns what it throws into a failed outcome.
 */
#include "pipeline/stage_outcome.h"

#include <exception>

namespace pellmora {

StageOutcome outcomeOf(const std::function<StageOutcome()>& operation) {
  try {
    return operation();
  } catch (const std::exception& failure) {
    return StageOutcome::failed(failure.what());
  } catch (...) {
    // Such a value offers no what() text.
    return StageOutcome::failed("unknown error");
  }
}

}  // namespace pellmora
