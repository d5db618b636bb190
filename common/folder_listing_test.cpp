/*
 * Runs folderEntries on real temporary folders, once for a listing that succeeds and then for a
 * table of paths whose thrown message must match in kind, path and reason.
 */
#include "common/folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/path_text.h"
#include "testing/long_folder.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

TEST(FolderEntries, ListsFilesAndFoldersDirectlyInside) {
  const TemporaryFolder folder;
  std::ofstream(folder / "a.jpg") << "x";
  // "inner" lies one level down, so a listing that recursed would add a third name.
  fs::create_directories(folder.path() / "S1" / "inner");
  std::vector<std::string> names;
  for (const FolderEntry& entry : folderEntries(utf8Text(folder.path()))) {
    names.push_back(entry.name);
  }
  // The file system's order is not fixed; sorted by byte, "S1" comes before "a.jpg" since capitals
  // precede small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"S1", "a.jpg"}));
}

TEST(FolderEntries, FolderThatCannotBeListedIsNamedWithTheReason) {
  const TemporaryFolder folder;
  const std::string missing = folder / "gone";
  std::ofstream(folder / "file") << "x";
  const LongFolder deep(folder.path());
  const std::string longMissing = deep / "gone";
  const struct {
    std::string path;
    const char* what;
    std::string message;
  } cases[] = {
      {missing, "folder",
       "cannot list folder " + missing + ": No such file or directory"},
      {folder / "file", "core folder",
       "cannot list core folder " + (folder / "file") + ": Not a directory"},
      {longMissing, "folder",
       "cannot list folder " + longMissing + ": No such file or directory"}};
  for (const auto& c : cases) {
    try {
      folderEntries(c.path, c.what);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.path << " was listed";
    } catch (const FolderListingError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace pellmora
