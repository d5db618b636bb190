#include "pipeline/folder_offer.h"

#include "common/folder_contents.h"
#include "common/folder_listing.h"

namespace pellmora {
namespace {

std::string names(const std::vector<std::string>& folders) {
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i == 3) return text + ", …";
    const std::string& folder = folders[i];
    text += (i == 0 ? "" : ", ") + folder.substr(folder.find_last_of('/') + 1);
  }
  return text;
}

}  // namespace

std::optional<FolderOffer> folderOffer(const std::string& folder,
                                       bool stackImages) {
  FolderContents contents;
  try {
    contents = folderContents(folder);
  } catch (const FolderListingError&) {
    return std::nullopt;
  }
  FolderOffer offer;
  offer.folder = folder;
  switch (contents.kind()) {
    case FolderKind::CoreFolders:
      offer.coreFolders = contents.coreFolders;
      offer.question = folder + " holds no .jpg images, but " +
                       std::to_string(offer.coreFolders.size()) +
                       " core folders with stack folders (" +
                       names(offer.coreFolders) +
                       "). Add its core folders instead?";
      offer.addByDefault = true;
      return offer;
    case FolderKind::ImageFolders:
      offer.coreFolders = contents.imageFolders;
      offer.question =
          folder + " holds no .jpg images, but " +
          std::to_string(offer.coreFolders.size()) +
          " subfolders with images (" + names(offer.coreFolders) +
          "). If they are core folders, add them instead; if they are its "
          "stack folders, keep it and stack it.";
      offer.addByDefault = !stackImages;
      return offer;
    case FolderKind::Core:
    case FolderKind::Empty:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pellmora
