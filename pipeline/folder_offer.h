// What "+" offers for chosen folders that hold no ".jpg" images but folders
// that do: to list those folders, their core folders, in their place. One
// offer covers every such folder of one choice, so that the user is asked
// once per press.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellmora {

struct FolderOffer {
  // The chosen folders, in the order chosen, each with what would be listed
  // in its place: itself, or its core folders in name order.
  std::vector<std::pair<std::string, std::vector<std::string>>> folders;
  std::string question;  // what to ask the user
  // Whether adding the core folders is the likely answer: for folders of
  // stack cores always; for folders whose subfolders hold images (stack
  // folders or flat cores) only while "Stack Images" is not checked.
  bool addByDefault = true;
  int offered = 0;  // the folders that would be replaced

  // The folders to list: with `add`, the core folders in place of each
  // folder offered; otherwise the chosen folders as they are.
  std::vector<std::string> listed(bool add) const;
};

// The offer for `chosen`; none when no chosen folder is a folder of cores
// (core folders, empty folders and those that cannot be listed are listed
// as they are).
std::optional<FolderOffer> folderOffer(const std::vector<std::string>& chosen,
                                       bool stackImages);

}  // namespace pellmora
