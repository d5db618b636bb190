/*
 * Collects stage settings from the configuration, turning a failed lookup into a Setting that
 * carries the message, while the QC switch throws at once.
 */
#include "config/stage_settings.h"

#include "config/setting_value.h"

namespace pellmora {
namespace {

// The pack holds no fallback or one, and so picks the matching get().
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
  // A fallback covers a missing key but not a missing section, hence the check first.
  return config.hasSection("General") &&
         switchSetting(config, "General", "QcPicture", false);
}

}  // namespace pellmora
