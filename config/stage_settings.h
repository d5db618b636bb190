// The values of config.ini that the stack and archive stages use, looked up
// once from the loaded configuration. A value that cannot be looked up is
// kept with the lookup's message, so the stage fails at the step that needs
// it, as a lookup there would.
#pragma once

#include "config/configuration.h"
#include "stages/archive/archive.h"
#include "stages/stack/stack.h"

namespace pellmora {

// Zerene/TemplateFile, Zerene/Install ("" when not given) and
// Zerene/LaunchPath.
StackSettings stackSettingsFrom(const Configuration& config);

// General/ArchivePath.
ArchiveSettings archiveSettingsFrom(const Configuration& config);

// General/QcPicture: whether each stitch also writes <name>_qc.png, read
// as a switch (see switchSetting); false when the key or the section is
// absent.
bool qcPictureFrom(const Configuration& config);

}  // namespace pellmora
