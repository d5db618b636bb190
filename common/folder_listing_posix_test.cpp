// a folder's read permission, which Windows folders do not have
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/folder_listing.h"
#include "common/path_text.h"
#include "testing/long_folder.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

TEST(FolderEntries, UnreadableLongFolderIsNamedWithTheReason) {
  // Root passes the permission check, so the listing would succeed and the test fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  const TemporaryFolder root;
  const LongFolder deep(root.path());
  const std::string folder = deep / "locked";
  fs::create_directory(folder);
  std::ofstream(folder + "/a.jpg") << "x";
  // Taken away only after a.jpg is written, since creating a file needs write and search rights on
  // the folder.
  fs::permissions(folder, fs::perms::none);
  try {
    folderEntries(folder);
    ADD_FAILURE() << folder << " was listed";
  } catch (const FolderListingError& error) {
    EXPECT_EQ(error.what(),
              "cannot list folder " + folder + ": Permission denied");
  }
  // Given back while the temporary folder still exists, because a.jpg cannot be removed from a
  // folder without rights.
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace pellmora
