// Listing a folder as the system does: the entries directly in it, each
// with what it is, for a folder path of any length (on Windows beyond
// MAX_PATH too).
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "common/platform/file.h"

namespace pellmora::platform {

// One entry of a listed folder.
struct ListedEntry {
  std::string name;  // UTF-8, without the folder
  EntryKind kind;    // the entry itself: a link is a Link
  EntryKind target;  // what it names, a link followed (Missing if nothing)

  bool isFolder() const { return target == EntryKind::Folder; }
  bool isRegularFile() const { return target == EntryKind::RegularFile; }
};

// The entries directly in `folder` ("." and ".." left out), in the order
// the system gives them. When the folder cannot be listed to its end (it is
// missing or no folder, or may not be read), none, and the reason in
// `error`: never the entries of another folder.
std::vector<ListedEntry> listFolder(const std::string& folder,
                                    std::error_code& error);

}  // namespace pellmora::platform
