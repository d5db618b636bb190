// Listing one folder, with the one message every part of the program gives
// when a folder cannot be listed.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pellmora {

// Thrown when a folder cannot be opened or read to its end:
// "cannot list <what> <folder>: <reason>".
class FolderListingError : public std::runtime_error {
 public:
  FolderListingError(const std::string& folder, const std::error_code& error,
                     std::string_view what = "folder");
};

// The entries directly in `folder`, in the order the file system lists them.
// `what` names the folder's kind in the message of a FolderListingError.
std::vector<std::filesystem::directory_entry> folderEntries(
    const std::string& folder, std::string_view what = "folder");

}  // namespace pellmora
