// Listing one folder, with the one message every part of the program gives
// when a folder cannot be listed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/platform/folder_listing.h"

namespace pellmora {

// Thrown when a folder cannot be opened or read to its end:
// "cannot list <what> <folder>: <reason>".
class FolderListingError : public std::runtime_error {
 public:
  FolderListingError(const std::string& folder, const std::error_code& error,
                     std::string_view what = "folder");
};

// An entry of a listed folder: its name and what it is.
using FolderEntry = platform::ListedEntry;

// The entries directly in `folder`, in the order the file system lists them;
// a folder that cannot be listed to its end throws a FolderListingError, in
// whose message `what` names the folder's kind.
std::vector<FolderEntry> folderEntries(const std::string& folder,
                                       std::string_view what = "folder");

}  // namespace pellmora
