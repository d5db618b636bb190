// The settings that only the window reads.
#include "config/configuration.h"
#include "config/setting_value.h"

namespace pellmora {

bool accuratePlacement(const Configuration& config) {
  return switchSetting(config, "Processing", "AccuratePlacement", false);
}

std::string browsePath(const Configuration& config) {
  return config.get("General", "BrowsePath");
}

}  // namespace pellmora
