// The stack stage's operation on one core folder: writes the stack script
// "stack.xml" into the folder from the configured template, runs the outside
// stacking program on it, waits for it to end, and passes the folder on to
// the stitch stage. Runs on any thread; needs no event loop.
#pragma once

#include <string>

#include "app/config/configuration.h"
#include "pipeline/stage_queue.h"

namespace pellmora {

// Stacks `folder` with the settings of section Zerene (TemplateFile, Install,
// LaunchPath) and then puts `folder` onto `stitchQueue`, whatever the exit
// status of the program. Throws, naming the file, folder or program, when a
// step fails; the folder is then not passed on. A failure before the script
// is written leaves an existing stack.xml untouched.
void stack(const std::string& folder, const Configuration& config,
           StageQueue& stitchQueue);

}  // namespace pellmora
