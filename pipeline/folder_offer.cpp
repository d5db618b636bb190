/*
 * Works out which chosen folders could be replaced by the folders inside them and words one
 * question for all of them. folderOffer classifies each chosen folder through coreFoldersOf and
 * records it with its replacements; listed then turns that record into the final list for either
 * answer.
 */
#include "pipeline/folder_offer.h"

#include "common/folder_contents.h"
#include "common/folder_listing.h"

namespace pellmora {
namespace {

std::string lastName(const std::string& folder) {
  // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
  return folder.substr(folder.find_last_of('/') + 1);
}

// "A1, A2, A3, …": the names of the first three folders.
std::string names(const std::vector<std::string>& folders) {
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // Reached only when a fourth folder exists, so exactly three names get no ellipsis.
    if (i == 3) return text + ", …";
    text += (i == 0 ? "" : ", ") + lastName(folders[i]);
  }
  return text;
}

// What to list in place of `folder` and whether it holds stack cores; no
// core folders for a folder to be listed as it is.
std::vector<std::string> coreFoldersOf(const std::string& folder,
                                       bool& stackCores) {
  FolderContents contents;
  try {
    contents = folderContents(folder);
  } catch (const FolderListingError&) {
    // A folder that cannot be listed stays in the choice as it is and does not stop the offer for
    // the others.
    return {};
  }
  switch (contents.kind()) {
    case FolderKind::CoreFolders:
      stackCores = true;
      return contents.coreFolders;
    case FolderKind::ImageFolders:
      stackCores = false;
      return contents.imageFolders;
    case FolderKind::Core:
    case FolderKind::Empty:
      return {};
  }
  return {};
}

}  // namespace

std::vector<std::string> FolderOffer::listed(bool add) const {
  std::vector<std::string> folders;
  for (const auto& [folder, coreFolders] : this->folders) {
    // An empty list marks a folder with nothing to replace it, which stays even when adding.
    if (add && !coreFolders.empty()) {
      folders.insert(folders.end(), coreFolders.begin(), coreFolders.end());
    } else {
      folders.push_back(folder);
    }
  }
  return folders;
}

std::optional<FolderOffer> folderOffer(const std::vector<std::string>& chosen,
                                       bool stackImages) {
  FolderOffer offer;
  std::string question;
  for (const std::string& folder : chosen) {
    bool stackCores = false;
    std::vector<std::string> coreFolders = coreFoldersOf(folder, stackCores);
    if (!coreFolders.empty()) {
      ++offer.offered;
      // One such folder is enough to turn the default off for the whole offer, and no later folder
      // turns it on again.
      if (!stackCores && stackImages) offer.addByDefault = false;
      question += "\n" + folder + ": " + std::to_string(coreFolders.size()) +
                  (stackCores ? " core folders with stack folders ("
                              : " subfolders with images (") +
                  names(coreFolders) + ")";
    }
    // Folders without an offer are recorded too, so listed keeps the chosen order. The move comes
    // last because the question still needs the names.
    offer.folders.emplace_back(folder, std::move(coreFolders));
  }
  if (offer.offered == 0) return std::nullopt;
  offer.question =
      std::string(offer.offered == 1 ? "This folder holds"
                                     : "These folders hold") +
      " no .jpg images of " + (offer.offered == 1 ? "its" : "their") +
      " own, but folders that do:" + question +
      "\n\nIf those are core folders, add them instead; if they are stack "
      "folders, keep the chosen folder to stack it.";
  return offer;
}

}  // namespace pellmora
