/*
 * Lists a folder through the platform layer and turns its error code into an exception whose
 * message names the folder and the reason.
 */
#include "common/folder_listing.h"

namespace pellmora {

FolderListingError::FolderListingError(const std::string& folder,
                                       const std::error_code& error,
                                       std::string_view what)
    : std::runtime_error("cannot list " + std::string(what) + " " + folder +
                         ": " + error.message()) {}

std::vector<FolderEntry> folderEntries(const std::string& folder,
                                       std::string_view what) {
  std::error_code error;
  std::vector<FolderEntry> listed = platform::listFolder(folder, error);
  // Checked before returning, so a listing cut short by an error is not passed off as whole.
  if (error) throw FolderListingError(folder, error, what);
  return listed;
}

}  // namespace pellmora
