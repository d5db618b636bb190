/*
 * Reads the number of scan workers as a whole number of at least 1. The text is checked for its
 * form first and converted second, so that trailing characters, which from_chars would ignore, are
 * refused instead of cutting "2.5" to 2.
 */
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "config/setting_value.h"

namespace pellmora {
namespace {

// Takes off one sign at most, so "+-2", a lone "+" and an empty text fail.
bool isDecimalWholeNumber(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

}  // namespace

int coreCount(const Configuration& config) {
  const std::string text = config.get("Processing", "CoreCount");
  const auto refuse = [&](const std::string& why) {
    return refusedSetting(config, "Processing", "CoreCount", text, why);
  };
  if (!isDecimalWholeNumber(text)) {
    throw refuse("not a decimal whole number");
  }
  // from_chars reads a "-" but no "+".
  const std::string_view number =
      text.starts_with('+') ? std::string_view(text).substr(1) : text;
  int count = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), count).ec !=
      std::errc()) {
    throw refuse("out of range");
  }
  // Zero and negative numbers get this far, as "-2" is a valid whole number.
  if (count < 1) throw refuse("but at least 1 scan worker is needed");
  return count;
}

}  // namespace pellmora
