#include "stages/archive/file_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/path_text.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// What an entry of a listed folder is to the walk: a link counts as what it
// points to, except that a link to a folder is left out altogether.
enum class EntryKind { kFile, kFolder, kLeftOut };

EntryKind kindOf(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_status own = entry.symlink_status(error);
  if (error) return EntryKind::kFile;
  if (fs::is_symlink(own)) {
    return fs::is_directory(entry.status(error)) ? EntryKind::kLeftOut
                                                 : EntryKind::kFile;
  }
  return fs::is_directory(own) ? EntryKind::kFolder : EntryKind::kFile;
}

void walk(const fs::path& folder, const std::string& relativeFolder,
          std::vector<TreeFile>& files) {
  std::vector<std::pair<fs::path, std::string>> subfolders;
  std::vector<TreeFile> ownFiles;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = utf8Text(it->path().filename());
    const std::string relativeName =
        relativeFolder.empty() ? name : relativeFolder + "/" + name;
    switch (kindOf(*it)) {
      case EntryKind::kFile:
        ownFiles.push_back({utf8Text(it->path()), relativeName});
        break;
      case EntryKind::kFolder:
        subfolders.emplace_back(it->path(), relativeName);
        break;
      case EntryKind::kLeftOut:
        break;
    }
  }
  if (error) return;  // a folder that cannot be listed adds nothing
  // Name order (plain character codes) rather than the file system's, so
  // that the same tree always gives the same archive.
  std::sort(ownFiles.begin(), ownFiles.end(),
            [](const TreeFile& a, const TreeFile& b) {
              return a.relativeName < b.relativeName;
            });
  std::sort(subfolders.begin(), subfolders.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  files.insert(files.end(), ownFiles.begin(), ownFiles.end());
  for (const auto& [path, relativeName] : subfolders) {
    walk(path, relativeName, files);
  }
}

}  // namespace

std::vector<TreeFile> listTreeFiles(const std::string& folder) {
  std::vector<TreeFile> files;
  walk(pathFromUtf8(folder), "", files);
  return files;
}

}  // namespace pellmora
