// Links, which Windows makes only with a privilege; a FIFO, which it does not have; paths longer than a Windows path without its long-path prefix.
#include "stages/archive/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "stages/archive/archive_test_support.h"
#include "stages/archive/zip_test_support.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveStage;
using testing::archivePathConfig;
using testing::expectArchiveHolds;
using testing::folderListing;
using testing::writeFile;

TEST_F(ArchiveStage, LinkToFolderIsLeftOutAndLinkToFileStoresTheFile) {
  writeFile(core / "a.jpg", "a");
  writeFile(temp.path() / "outside/o.jpg", "outside");
  fs::create_directory_symlink(temp.path() / "outside", core / "linked");
  fs::create_symlink(temp.path() / "outside/o.jpg", core / "alias.jpg");
  fs::create_directories(archives);

  archiveInto(archives);

  expectArchiveHolds(archives / "C12.zip",
                     {{"C12/a.jpg", "a"}, {"C12/alias.jpg", "outside"}});
}

TEST_F(ArchiveStage, LongestCoreFolderNamesAreArchived) {
  // The archive's name, <name>.zip, is as long as a name may be.
  const std::string name(251, 'c');
  const fs::path longCore = temp.path() / "cores" / name;
  writeFile(longCore / "a.jpg", "a");
  fs::create_directories(archives);
  archive(longCore.string(), archivePathConfig(archives.string()), print);
  expectArchiveHolds(archives / (name + ".zip"), {{name + "/a.jpg", "a"}});
  EXPECT_EQ(folderListing(archives), std::vector<std::string>{name + ".zip"});
}

TEST_F(ArchiveStage, FifoLeavesNoPartialArchiveAndKeepsTheEarlierOne) {
  expectUnreadableFileFails({"FifoWithEarlierArchive", true,
                             [](const fs::path& bad) {
                               fs::remove(bad);
                               if (::mkfifo(bad.c_str(), 0644) != 0) {
                                 throw std::runtime_error("no FIFO");
                               }
                               return std::function<void()>([] {});
                             }});
}

}  // namespace
}  // namespace pellmora
