// The archive stage: the whole tree of a finished core folder stored in one
// ZIP file, <core folder name>.zip, in the archive folder (General/ArchivePath
// of the configuration). Runs on the archive worker; reads the core folder,
// moves nothing.
#pragma once

#include <string>
#include <vector>

#include "common/output.h"
#include "common/setting.h"
#include "pipeline/stage_outcome.h"

namespace pellmora {

// The value of section General that the stage uses.
struct ArchiveSettings {
  Setting archiveFolder;  // ArchivePath: "NULL" switches archiving off
};

// Why the stage skips every folder when archiving is switched off.
inline constexpr const char* kArchivingSwitchedOff =
    "ArchivePath is NULL in config.ini";

// Archives `folder` into <archive folder>/<last component of folder>.zip,
// with entry names that begin with that component. An archive folder "NULL"
// prints a warning, writes nothing and skips the folder; an empty one means
// the working directory. Prints "Zipping to: <archive path>" before writing.
// The archive appears only complete: on any failure an earlier archive of
// that name is kept. Throws SettingUnavailable without an archive folder,
// ArchiveError when writing fails.
StageOutcome archive(const std::string& folder, const ArchiveSettings& settings,
                     const OutputSink& print);

// Whether the archive leaves out the file at `relativeName` (below the core
// folder, "/"-separated): a temporary file of this program, at any depth,
// and a run's lock file at the top of the core folder. Every other file goes
// in, whatever its name.
bool leftOutOfArchive(const std::string& relativeName);

// The paths of all files in the tree at `folder`, top down: each folder's
// files in name order before its subfolders' trees in name order, links to
// folders neither followed nor listed, unlistable folders skipped silently.
std::vector<std::string> get_all_file_paths(const std::string& folder);

}  // namespace pellmora
