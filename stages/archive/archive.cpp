/*
 * Packs a core folder's files into a ZIP named after the folder. archive() takes the steps in a
 * fixed order: check the switch, derive the names, list the files, remove leftovers of unfinished
 * archives, announce the target, write. Since the name is derived before the first output of a
 * normal run, a folder without a name fails silently as far as the printed lines go.
 */
#include "stages/archive/archive.h"

#include <filesystem>

#include "common/lock_file.h"
#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/platform/system.h"
#include "common/temporary_file.h"
#include "stages/archive/file_tree.h"
#include "stages/archive/zip_writer.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// The core folder's own name: the last component of its path, with trailing
// separators, "." and ".." resolved first, so that "/cores/C12/" is C12 too.
std::string coreName(const std::string& folder) {
  fs::path path = fs::absolute(pathFromUtf8(folder)).lexically_normal();
  // Normalizing "/cores/C12/" keeps the trailing separator, which leaves the file name empty; the
  // parent path is then "/cores/C12". For a root the parent is the root again, so the name stays
  // empty and is refused below.
  if (!path.has_filename()) path = path.parent_path();
  std::string name = utf8Text(path.filename());
  if (name.empty()) {
    throw ArchiveError("cannot archive " + folder +
                       ": the folder has no name to give its archive");
  }
  return name;
}

std::string archivePathIn(const std::string& archiveFolder,
                          const std::string& archiveName) {
  if (archiveFolder.empty()) return archiveName;
  // "/" separates on Windows too.
  if (archiveFolder.back() == platform::kPathSeparator ||
      archiveFolder.back() == '/') {
    return archiveFolder + archiveName;
  }
  return archiveFolder + platform::kPathSeparator + archiveName;
}

// The entries of the archive, leaving out what leftOutOfArchive names and
// the archive itself (by volume and file index, so
// links to it are caught too) when it lies inside the tree.
std::vector<ZipEntry> entriesFor(const std::vector<TreeFile>& files,
                                 const std::string& name,
                                 const std::string& archivePath) {
  // Without a status for the archive, as when there is no earlier one, there is nothing to compare
  // and the check below drops no file.
  std::error_code archiveError;
  const platform::FileStatus archiveStatus =
      platform::statusOf(archivePath, archiveError);
  std::vector<ZipEntry> entries;
  entries.reserve(files.size());
  for (const TreeFile& file : files) {
    if (leftOutOfArchive(file.relativeName)) continue;
    std::error_code error;
    const platform::FileStatus status = platform::statusOf(file.path, error);
    // A file whose own status fails stays in the list, so one that vanished makes the writing fail
    // instead of going missing unnoticed.
    if (!archiveError && !error && status.volume == archiveStatus.volume &&
        status.index == archiveStatus.index) {
      continue;
    }
    entries.push_back({file.path, name + "/" + file.relativeName});
  }
  return entries;
}

}  // namespace

bool leftOutOfArchive(const std::string& relativeName) {
  // The whole relative name is compared, so a file of that name in a subfolder is kept. Temporary
  // files are judged by their last component instead, at any depth.
  if (relativeName == kLockFileName) return true;
  const std::size_t slash = relativeName.rfind('/');
  return isTemporaryFileName(slash == std::string::npos
                                 ? relativeName
                                 : relativeName.substr(slash + 1));
}

StageOutcome archive(const std::string& folder, const ArchiveSettings& settings,
                     const OutputSink& print) {
  const std::string& archiveFolder = settings.archiveFolder.text();
  // The match is exact: "null" is taken as a folder name.
  if (archiveFolder == "NULL") {
    print(
        "WARNING: Folder not archived. See Archive option in config.ini file.");
    return StageOutcome::skipped(kArchivingSwitchedOff);
  }
  const std::string name = coreName(folder);
  const std::string archivePath = archivePathIn(archiveFolder, name + ".zip");
  // Listing before the removal below does no harm: temporary files are left out by name, so none
  // of those removed is expected by the writer.
  const std::vector<ZipEntry> entries =
      entriesFor(listTreeFiles(folder), name, archivePath);
  removeStaleTemporaries(
      utf8Text(pathFromUtf8(archivePath).parent_path()), name + ".zip",
      [&](const std::string& path) {
        print("Removed " + path + ", left by an archive that was not finished");
      });
  print("Zipping to: " + archivePath);
  writeZipArchive(archivePath, entries);
  return StageOutcome::succeeded();
}

std::vector<std::string> get_all_file_paths(const std::string& folder) {
  std::vector<std::string> paths;
  // The reference is not const so that the paths can be moved out of the list, which lives until
  // the loop ends.
  for (TreeFile& file : listTreeFiles(folder)) {
    paths.push_back(std::move(file.path));
  }
  return paths;
}

}  // namespace pellmora
