// The archive stage: the whole tree of a finished core folder stored in one
// ZIP file, <core folder name>.zip, in the folder that General/ArchivePath
// names. Runs on the archive worker; reads the core folder, moves nothing.
#pragma once

#include <string>
#include <vector>

#include "app/config/configuration.h"
#include "common/output.h"

namespace pellmora {

// Archives `folder` into <ArchivePath>/<last component of folder>.zip, with
// entry names that begin with that component. "NULL" as ArchivePath prints a
// warning and writes nothing; an empty one means the working directory.
// Prints "Zipping to: <archive path>" before writing. The archive appears
// only complete: on any failure an earlier archive of that name is kept.
// Throws ConfigError without ArchivePath, ArchiveError when writing fails.
void archive(const std::string& folder, const Configuration& config,
             const OutputSink& print);

// The paths of all files in the tree at `folder`, top down: each folder's
// files in name order before its subfolders' trees in name order, links to
// folders neither followed nor listed, unlistable folders skipped silently.
std::vector<std::string> get_all_file_paths(const std::string& folder);

}  // namespace pellmora
