/*
 * Reads switches and words the refusal of unusable values. refusedSetting only builds the error,
 * so callers must throw it.
 */
#include "config/setting_value.h"

#include <algorithm>
#include <cctype>

namespace pellmora {

ConfigError refusedSetting(const Configuration& config,
                           const std::string& section, const std::string& key,
                           const std::string& text, const std::string& why) {
  return ConfigError(config.fileName() + ": " + key + " in section '" +
                     section + "' is '" + text + "', " + why);
}

bool switchSetting(const Configuration& config, const std::string& section,
                   const std::string& key, bool absent) {
  // The fallback is itself a switch word, so a missing key takes the same path as a written one.
  const std::string text = config.get(section, key, absent ? "True" : "False");
  std::string word = text;
  // Only the copy is lowered; the message quotes the value as written. tolower needs an unsigned
  // char, as negative values are undefined.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (word == "true" || word == "yes" || word == "on" || word == "1") {
    return true;
  }
  if (word == "false" || word == "no" || word == "off" || word == "0") {
    return false;
  }
  throw refusedSetting(config, section, key, text, "not True or False");
}

}  // namespace pellmora
