// The paths a pellmora-batch run reads and writes, checked before any work:
// a core folder whose outputs could not be named, and a report, page or
// picture that would replace one of the run's inputs or outputs. The run
// refuses to start on any of them and --check names them all, in the same
// words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "stages/archive/archive.h"
#include "stages/stack/stack.h"

namespace pellmora {

// What the run would write and read beside the core folders.
struct RunFiles {
  // Where the archives go; none when archiving is off or its folder unknown.
  std::optional<std::string> archiveFolder;
  // The stack template, read by --stack; empty when unknown.
  std::string stackTemplate;
  std::string configFile = "config.ini";  // read at start
  bool qcPictures = false;                // QC pictures asked for by config.ini
};

// The files of `stack` and `archive` that the run would read or write,
// leaving out what cannot be looked up (the stages report that themselves).
RunFiles runFilesFrom(const StackSettings& stack,
                      const ArchiveSettings& archive);

// Why `folder` cannot be a core folder of a run, or nothing: an empty name
// (a blank line of a list), or a name too long for its batch log
// "<name>_log.txt" to be a file name in the folder.
std::optional<std::string> coreFolderProblem(const std::string& folder);

// What would make the run's writes lose data or fail: a path it writes at
// its end (--report, --qc-page) that is a folder or no file, that would
// replace an input (an image of a core folder, there or to come; a file of
// a stack folder with --stack or --scan; config.ini; the scale image; the
// stack template) or another output (a stitched image, batch log, QC
// picture, archive, the report or the page), or that lies in a core folder
// the run archives; a QC picture whose name is a folder; a scale image that
// an output would replace. Each problem names the option or the file, the
// path and why.
std::vector<std::string> outputPathClashes(const BatchOptions& options,
                                           const RunFiles& files);

}  // namespace pellmora
