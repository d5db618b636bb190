#include <filesystem>

#include "common/platform/folder_listing.h"

namespace fs = std::filesystem;

namespace pellmora::platform {
namespace {

// What the entry names, a link followed; the type the listing gave is used
// where it tells, so that only links cost a look-up.
EntryKind targetOf(const fs::directory_entry& entry) {
  std::error_code ignored;
  if (entry.is_regular_file(ignored)) return EntryKind::RegularFile;
  if (entry.is_directory(ignored)) return EntryKind::Folder;
  return entry.exists(ignored) ? EntryKind::Other : EntryKind::Missing;
}

}  // namespace

std::vector<ListedEntry> listFolder(const std::string& folder,
                                    std::error_code& error) {
  std::vector<ListedEntry> listed;
  fs::directory_iterator entries(fs::path(folder), error);
  for (; !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    std::error_code ignored;
    const EntryKind target = targetOf(*entries);
    listed.push_back({entries->path().filename().string(),
                      entries->is_symlink(ignored) ? EntryKind::Link : target,
                      target});
  }
  if (error) listed.clear();
  return listed;
}

}  // namespace pellmora::platform
