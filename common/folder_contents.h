// What a chosen folder holds, as far as telling a core folder from a folder
// of cores goes: JPEG images directly in it ("*.jpg" in any letter case,
// regular files), its subfolders that hold such images, and its subfolders
// that hold folders that do. Subfolders are taken in name order; paths are
// the folder's path, "/" and the subfolder's name.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

enum class FolderKind {
  Core,          // JPEG images directly in it
  ImageFolders,  // none, but subfolders with images: stack folders, or the
                 // folders of flat cores
  CoreFolders,   // none, and no subfolder with images, but subfolders whose
                 // own subfolders hold images: a folder of stack cores
  Empty,         // no JPEG image in it or in its subfolders
};

struct FolderContents {
  int images = 0;                         // JPEG images directly in it
  std::vector<std::string> imageFolders;  // subfolders holding images
  std::vector<std::string> coreFolders;   // subfolders of image folders

  FolderKind kind() const;
};

// Looks two levels down from `folder`. Throws FolderListingError naming the
// folder when it cannot be listed; a subfolder that cannot be listed counts
// as holding nothing.
FolderContents folderContents(const std::string& folder);

// Whether `name` ends in ".jpg" in any letter case.
bool isJpegName(const std::string& name);

}  // namespace pellmora
