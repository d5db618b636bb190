// Listing every file of a folder tree, top down, as the archive stores it.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

// A file found in a tree: its path (the walked folder's path joined with the
// names below it) and its path relative to the walked folder, "/"-separated.
struct TreeFile {
  std::string path;
  std::string relativeName;
};

// Every entry of the tree at `folder` that is not a folder: a folder's files
// in name order (plain character codes), then each subfolder's whole tree in
// name order. Links to folders are neither followed nor listed; a folder that
// cannot be listed (the top one included) adds nothing. Never throws for the
// file system's sake.
std::vector<TreeFile> listTreeFiles(const std::string& folder);

}  // namespace pellmora
