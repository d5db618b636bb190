// One value of the configuration as a stage receives it: the text, or why it
// could not be looked up. The caller looks every value up once; a stage reads
// it at the step that needs it, so a value that is missing fails the stage
// at that step, with the lookup's own message, as a lookup there would.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace pellmora {

// Thrown when a stage reads a value that could not be looked up; the message
// is the lookup's.
class SettingUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Setting {
 public:
  // A value that was found: `text`.
  Setting(std::string text) : text_(std::move(text)) {}

  // A value that could not be looked up, for `reason`.
  static Setting unavailable(std::string reason) {
    return Setting(std::nullopt, std::move(reason));
  }

  // The text; throws SettingUnavailable with the reason when there is none.
  const std::string& text() const {
    if (!text_) throw SettingUnavailable(reason_);
    return *text_;
  }

 private:
  Setting(std::optional<std::string> text, std::string reason)
      : text_(std::move(text)), reason_(std::move(reason)) {}

  std::optional<std::string> text_;
  std::string reason_;
};

}  // namespace pellmora
