#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "stages/archive/archive.h"
#include "stages/archive/zip_test_support.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFile;

std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Whether the paths under `folder` form one unbroken run of `paths` that
// starts with the files directly in `folder`.
bool isTopDownRun(const std::vector<std::string>& paths,
                  const std::string& folder) {
  const auto inside = [&](const std::string& path) {
    return path.starts_with(folder + "/");
  };
  const auto direct = [&](const std::string& path) {
    return inside(path) &&
           path.find('/', folder.size() + 1) == std::string::npos;
  };
  const auto first = std::find_if(paths.begin(), paths.end(), inside);
  const auto last = std::find_if(first, paths.end(),
                                 [&](const auto& p) { return !inside(p); });
  if (std::any_of(last, paths.end(), inside)) return false;
  const auto firstNested =
      std::find_if(first, last, [&](const auto& p) { return !direct(p); });
  return std::all_of(firstNested, last,
                     [&](const auto& p) { return !direct(p); });
}

TEST(GetAllFilePaths, ListsFilesTopDownAndLeavesOutLinksToFolders) {
  TempFolder temp;
  const fs::path top = temp.path() / "C12";
  for (const char* file : {"f1.jpg", "f2.jpg", "s1/g1.jpg", "s1/t/h1.jpg",
                           "s1/t/h2.jpg", "s1/u/i1.jpg", "s2/g2.jpg"}) {
    writeFile(top / file, file);
  }
  fs::create_directories(top / "s3/empty");
  writeFile(temp.path() / "outside/o.jpg", "o");
  fs::create_directory_symlink(temp.path() / "outside", top / "to_folder");
  fs::create_symlink(top / "f1.jpg", top / "to_file");
  fs::create_symlink(temp.path() / "missing", top / "dangling");

  const std::vector<std::string> paths = get_all_file_paths(top.string());

  const std::string t = top.string();
  EXPECT_EQ(sorted(paths),
            sorted({t + "/f1.jpg", t + "/f2.jpg", t + "/to_file",
                    t + "/dangling", t + "/s1/g1.jpg", t + "/s1/t/h1.jpg",
                    t + "/s1/t/h2.jpg", t + "/s1/u/i1.jpg", t + "/s2/g2.jpg"}));
  for (const std::string& folder : {t, t + "/s1", t + "/s1/t", t + "/s2"}) {
    EXPECT_TRUE(isTopDownRun(paths, folder)) << folder;
  }
}

TEST(GetAllFilePaths, MissingFolderGivesNothing) {
  TempFolder temp;
  EXPECT_TRUE(get_all_file_paths((temp.path() / "gone").string()).empty());
}

// Root reads every folder whatever its mode, so the walk runs in a child
// process that has given up root for an ordinary user.
TEST(GetAllFilePaths, UnlistableFolderIsSkippedSilently) {
  TempFolder temp;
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
        const auto paths = sorted(get_all_file_paths(top.string()));
        std::exit(paths == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  fs::permissions(top / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace pellmora
