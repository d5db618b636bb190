// How a stage operation ended on one core folder, as a value: succeeded,
// skipped (with the reason) or failed (with the message), and whether it
// passed the folder on to the next stage.
#pragma once

#include <functional>
#include <string>

namespace pellmora {

// Hands a core folder on to the next stage (puts it onto the next queue).
using PassOn = std::function<void(const std::string& coreFolder)>;

struct StageOutcome {
  enum class Status { Succeeded, Skipped, Failed };

  Status status = Status::Succeeded;
  std::string message;    // why it was skipped or failed; empty otherwise
  bool passedOn = false;  // the folder went on to the next stage

  static StageOutcome succeeded(bool passedOn = false) {
    return {Status::Succeeded, {}, passedOn};
  }
  static StageOutcome skipped(std::string reason) {
    return {Status::Skipped, std::move(reason), false};
  }
  static StageOutcome failed(std::string message) {
    return {Status::Failed, std::move(message), false};
  }
};

// Runs `operation` and returns its outcome; an exception it throws becomes a
// failed outcome with the exception's message ("unknown error" for one that
// is no std::exception).
StageOutcome outcomeOf(const std::function<StageOutcome()>& operation);

}  // namespace pellmora
