#include "common/folder_listing.h"

#include "common/path_text.h"

namespace fs = std::filesystem;

namespace pellmora {

FolderListingError::FolderListingError(const std::string& folder,
                                       const std::error_code& error,
                                       std::string_view what)
    : std::runtime_error("cannot list " + std::string(what) + " " + folder +
                         ": " + error.message()) {}

std::vector<fs::directory_entry> folderEntries(const std::string& folder,
                                               std::string_view what) {
  std::error_code error;
  fs::directory_iterator entries(pathFromUtf8(folder), error);
  std::vector<fs::directory_entry> listed;
  for (; !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    listed.push_back(*entries);
  }
  if (error) throw FolderListingError(folder, error, what);
  return listed;
}

}  // namespace pellmora
