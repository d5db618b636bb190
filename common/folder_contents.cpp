/*
 * Sorts a folder into one of the FolderKind values by listing it and up to two levels below.
 * folderContents() takes the top listing, then places each subfolder by what its own listing
 * shows, and kind() reads the answer from the collected fields. Nothing is cached, so each call
 * lists the folders afresh.
 */
#include "common/folder_contents.h"

#include <algorithm>
#include <cctype>

#include "common/folder_listing.h"

namespace pellmora {
namespace {

struct Listing {
  int images = 0;
  std::vector<std::string> subfolders;  // names, in name order
};

Listing listing(const std::vector<FolderEntry>& entries) {
  Listing found;
  for (const FolderEntry& entry : entries) {
    const std::string& name = entry.name;
    if (entry.isFolder()) {
      found.subfolders.push_back(name);
    } else if (entry.isRegularFile() && isJpegName(name)) {
      ++found.images;
    }
  }
  // Sorting here gives the result its name order, whatever order the entries came in.
  std::sort(found.subfolders.begin(), found.subfolders.end());
  return found;
}

// The listing of a subfolder; an empty one when it cannot be listed.
Listing listingOrNothing(const std::string& folder) {
  try {
    return listing(folderEntries(folder));
  } catch (const FolderListingError&) {
    return {};
  }
}

bool holdsImageFolder(const std::string& folder, const Listing& inside) {
  return std::any_of(inside.subfolders.begin(), inside.subfolders.end(),
                     [&](const std::string& name) {
                       // any_of stops at the first subfolder with an image, which saves listing
                       // the rest.
                       return listingOrNothing(folder + "/" + name).images > 0;
                     });
}

}  // namespace

bool isJpegName(const std::string& name) {
  static const std::string suffix = ".jpg";
  // Without this check a shorter name would put the start of the comparison before its first
  // character.
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return a == std::tolower(static_cast<unsigned char>(b));
                    });
}

FolderKind FolderContents::kind() const {
  // The order decides: a folder with images of its own is a Core even when it also has image
  // folders.
  if (images > 0) return FolderKind::Core;
  if (!imageFolders.empty()) return FolderKind::ImageFolders;
  if (!coreFolders.empty()) return FolderKind::CoreFolders;
  return FolderKind::Empty;
}

FolderContents folderContents(const std::string& folder) {
  // Not guarded, so a failure to list the chosen folder itself reaches the caller.
  const Listing top = listing(folderEntries(folder));
  FolderContents contents;
  contents.images = top.images;
  for (const std::string& name : top.subfolders) {
    const std::string path = folder + "/" + name;
    const Listing inside = listingOrNothing(path);
    if (inside.images > 0) {
      contents.imageFolders.push_back(path);
    } else if (holdsImageFolder(path, inside)) {
      contents.coreFolders.push_back(path);
    }
  }
  return contents;
}

}  // namespace pellmora
