// What the readers of single settings share: one reading of a switch and one
// wording of a refused value, so that every setting is read and refused
// alike.
#pragma once

#include <string>

#include "config/configuration.h"

namespace pellmora {

// The error for a value of `key` in `section` that cannot be used:
// "<file>: <key> in section '<section>' is '<text>', <why>".
ConfigError refusedSetting(const Configuration& config,
                           const std::string& section, const std::string& key,
                           const std::string& text, const std::string& why);

// `key` in `section` read as a switch: True/Yes/On/1 or False/No/Off/0 in
// any letter case; `absent` when the key is missing. Throws ConfigError for
// any other value, or when the section is missing.
bool switchSetting(const Configuration& config, const std::string& section,
                   const std::string& key, bool absent);

}  // namespace pellmora
