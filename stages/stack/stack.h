// The stack stage's operation on one core folder: writes the stack script
// "stack.xml" into the folder from the configured template, runs the outside
// stacking program on it, waits for it to end, and passes the folder on to
// the stitch stage. Runs on any thread; needs no event loop.
#pragma once

#include <string>

#include "common/setting.h"
#include "pipeline/stage_outcome.h"

namespace pellmora {

// The values of section Zerene that the stage uses.
struct StackSettings {
  Setting templateFile;  // TemplateFile: the stack script's template
  Setting install;       // Install: the program's folder, "" when not given
  Setting launchPath;    // LaunchPath: the launch command's pattern
};

// Stacks `folder` with `settings` and then passes `folder` on, whatever the
// exit status of the program. Throws, naming the file, folder, program or
// setting, when a step fails; the folder is then not passed on. A failure
// before the script is written leaves an existing stack.xml untouched.
StageOutcome stack(const std::string& folder, const StackSettings& settings,
                   const PassOn& passOn);

}  // namespace pellmora
