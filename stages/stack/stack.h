// The stack stage's operation on one core folder: writes the stack script
// "stack.xml" into the folder from the configured template, runs the outside
// stacking program on it, waits for it to end, and passes the folder on to
// the stitch stage. Runs on any thread; needs no event loop.
#pragma once

#include <string>

#include "common/setting.h"
#include "pipeline/stage_outcome.h"
#include "stages/stack/stack_watch.h"

namespace pellmora {

// The values of section Zerene that the stage uses.
struct StackSettings {
  Setting templateFile;  // TemplateFile: the stack script's template
  Setting install;       // Install: the program's folder, "" when not given
  Setting launchPath;    // LaunchPath: the launch command's pattern
};

// Why the stage passes over a folder without subfolders, or one whose
// subfolders hold no ".jpg" image but folders that do (a folder of cores).
inline constexpr const char* kNoStackFolders = "no stack folders";

// Stacks `folder` with `settings` and then passes `folder` on, whatever the
// exit status of the program, telling `progress` which position the program
// is at while it runs. A folder with no stack folders (see kNoStackFolders)
// is passed on unstacked and skipped; no stack.xml is written into it. Throws,
// naming the file, folder, program or setting, when a step fails; the folder is
// then not passed on. A failure before the script is written leaves an existing
// stack.xml untouched.
StageOutcome stack(const std::string& folder, const StackSettings& settings,
                   const PassOn& passOn, const StackProgress& progress = {});

}  // namespace pellmora
