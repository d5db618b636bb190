/*
 * Reads an optional yes-or-no setting by matching a lowered copy of its text against fixed words.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "app/config/configuration.h"

namespace pellmora {

bool accuratePlacement(const Configuration& config) {
  const std::string text =
      config.get("Processing", "AccuratePlacement", "False");
  std::string word = text;
  // Takes unsigned char because std::tolower is undefined for most negative values, which a plain
  // char may hold.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (word == "true" || word == "yes" || word == "on" || word == "1") {
    return true;
  }
  if (word == "false" || word == "no" || word == "off" || word == "0") {
    return false;
  }
  // An empty value ends here too, as the fallback replaces only a missing key. The message quotes
  // the text before lowering.
  throw ConfigError(config.fileName() +
                    ": AccuratePlacement in section 'Processing' is '" + text +
                    "', not True or False");
}

}  // namespace pellmora
