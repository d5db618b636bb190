/*
 * Turns entries of a loaded Configuration into the settings of the stack and archive stages and
 * into the QC switch. The two struct builders go through lookUp, which turns a ConfigError into an
 * unavailable Setting, so a missing entry does not stop them. qcPictureFrom has no such holder and
 * lets the error reach its caller.
 */
#include "app/stage_settings/stage_settings.h"

#include <algorithm>
#include <cctype>

namespace pellmora {
namespace {

template <typename... Fallback>
Setting lookUp(const Configuration& config, const std::string& section,
               const std::string& key, const Fallback&... fallback) {
  try {
    return Setting(config.get(section, key, fallback...));
  } catch (const ConfigError& error) {
    return Setting::unavailable(error.what());
  }
}

}  // namespace

StackSettings stackSettingsFrom(const Configuration& config) {
  return {lookUp(config, "Zerene", "TemplateFile"),
          lookUp(config, "Zerene", "Install", std::string()),
          lookUp(config, "Zerene", "LaunchPath")};
}

ArchiveSettings archiveSettingsFrom(const Configuration& config) {
  return {lookUp(config, "General", "ArchivePath")};
}

bool qcPictureFrom(const Configuration& config) {
  // The fallback below covers a missing key but not a missing section, for which get throws.
  if (!config.hasSection("General")) return false;
  const std::string given = config.get("General", "QcPicture", "false");
  std::string value = given;
  // Folds a copy, so that the error can quote the value as written; tolower is undefined for
  // negative char values, hence unsigned char.
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (value == "true" || value == "yes" || value == "on" || value == "1") {
    return true;
  }
  if (value == "false" || value == "no" || value == "off" || value == "0") {
    return false;
  }
  throw ConfigError(config.fileName() +
                    ": QcPicture in section General must be True or False, "
                    "not " +
                    given);
}

}  // namespace pellmora
