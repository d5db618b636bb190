// What "+" offers for a chosen folder that holds no ".jpg" images but
// folders that do: to list those folders, its core folders, in its place.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellmora {

struct FolderOffer {
  std::string folder;
  std::vector<std::string> coreFolders;  // to list instead, in name order
  std::string question;                  // what to ask the user
  // Whether adding the core folders is the likely answer: always for a
  // folder of stack cores; for a folder whose subfolders hold images (stack
  // folders or flat cores) only while "Stack Images" is not checked.
  bool addByDefault = false;
};

// The offer for `folder`; none for a core folder, an empty folder or one
// that cannot be listed.
std::optional<FolderOffer> folderOffer(const std::string& folder,
                                       bool stackImages);

}  // namespace pellmora
