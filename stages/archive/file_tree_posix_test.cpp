// Links to files and folders, which Windows makes only with a privilege, and unlistable folders by permission bits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stages/archive/archive.h"
#include "stages/archive/zip_test_support.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

TEST(GetAllFilePaths, LeavesOutFolderLinksAndListsOtherLinksInNameOrder) {
  TemporaryFolder temp;
  const fs::path top = temp.path() / "C12";
  for (const char* file : {"b.jpg", "a/x.jpg"}) writeFile(top / file, file);
  writeFile(temp.path() / "outside/o.jpg", "o");
  fs::create_directory_symlink(temp.path() / "outside", top / "to_folder");
  fs::create_symlink(top / "b.jpg", top / "to_file");
  fs::create_symlink(temp.path() / "missing", top / "dangling");

  const std::string t = top.string();
  EXPECT_EQ(get_all_file_paths(t),
            (std::vector<std::string>{t + "/b.jpg", t + "/dangling",
                                      t + "/to_file", t + "/a/x.jpg"}));
}

// Root reads every folder whatever its mode, so the walk runs in a child
// process that has given up root for an ordinary user.
TEST(GetAllFilePaths, UnlistableFolderIsSkippedSilently) {
  TemporaryFolder temp;
  const fs::path top = temp.path() / "C12";
  writeFile(top / "a.jpg", "a");
  writeFile(top / "locked/secret.jpg", "s");
  writeFile(top / "open/b.jpg", "b");
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec |
                                   fs::perms::others_read |
                                   fs::perms::others_exec);
  fs::permissions(top / "locked", fs::perms::none);
  const std::vector<std::string> expected = {top.string() + "/a.jpg",
                                             top.string() + "/open/b.jpg"};

  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::exit(2);
        const auto paths = get_all_file_paths(top.string());
        std::exit(paths == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  fs::permissions(top / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace pellmora
