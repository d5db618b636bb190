#include "stages/archive/file_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "common/platform/folder_listing.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// What an entry of a listed folder is to the walk: a link counts as what it
// points to, except that a link to a folder is left out altogether.
enum class WalkKind { kFile, kFolder, kLeftOut };

WalkKind kindOf(const platform::ListedEntry& entry) {
  if (entry.kind == platform::EntryKind::Link) {
    return entry.isFolder() ? WalkKind::kLeftOut : WalkKind::kFile;
  }
  return entry.kind == platform::EntryKind::Folder ? WalkKind::kFolder
                                                   : WalkKind::kFile;
}

void walk(const fs::path& folder, const std::string& relativeFolder,
          std::vector<TreeFile>& files) {
  std::vector<std::pair<fs::path, std::string>> subfolders;
  std::vector<TreeFile> ownFiles;
  std::error_code error;
  const std::vector<platform::ListedEntry> entries =
      platform::listFolder(utf8Text(folder), error);
  if (error) return;  // a folder that cannot be listed adds nothing
  for (const platform::ListedEntry& entry : entries) {
    const fs::path path = folder / pathFromUtf8(entry.name);
    const std::string relativeName =
        relativeFolder.empty() ? entry.name : relativeFolder + "/" + entry.name;
    switch (kindOf(entry)) {
      case WalkKind::kFile:
        ownFiles.push_back({utf8Text(path), relativeName});
        break;
      case WalkKind::kFolder:
        subfolders.emplace_back(path, relativeName);
        break;
      case WalkKind::kLeftOut:
        break;
    }
  }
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
