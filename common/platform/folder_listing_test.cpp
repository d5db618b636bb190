/*
 * Tests listFolder against real folders on disk. One parameterised test checks the exact entries
 * of a short and an over-long folder, a second checks that an unlistable path gives no entries and
 * the expected error, and a last one checks how links are reported. In the first two the working
 * directory is changed to a folder with its own files, so that a listing that strays there shows
 * up as wrong names. Listings with several entries are sorted before comparison because listFolder
 * keeps the system's order.
 */
#include "common/platform/folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "testing/long_folder.h"
#include "testing/temporary_folder.h"
#include "testing/working_directory.h"

namespace pellmora::platform {
namespace {

namespace fs = std::filesystem;

using Listed = std::vector<std::pair<std::string, EntryKind>>;

// Used where the folder holds no links, so kind and target must agree for each entry. Pairs sort
// by the bytes of the name first, which puts capitals before small letters: K, S, then a.
Listed sortedListing(const std::string& folder, std::error_code& error) {
  Listed listed;
  for (const ListedEntry& entry : listFolder(folder, error)) {
    EXPECT_EQ(entry.kind, entry.target) << entry.name;
    listed.emplace_back(entry.name, entry.kind);
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

void makeFile(const std::string& path) {
  std::ofstream(pathFromUtf8(path), std::ios::binary) << "x";
}

// The folders listed: a short one and one whose path is too long for
// Windows' plain file functions, each with a file, a folder and a name
// beyond ASCII; the working directory holds other names, which a listing
// that went wrong would give.
struct ListedFolderCase {
  // The label also becomes the suffix of the test's name, so it must be unique and hold only
  // letters, digits or underscores.
  const char* label;
  bool longPath;
  friend void PrintTo(const ListedFolderCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class ListedFolder : public ::testing::TestWithParam<ListedFolderCase> {};

TEST_P(ListedFolder, GivesExactlyItsOwnEntries) {
  const TemporaryFolder root;
  fs::create_directory(pathFromUtf8(root / "elsewhere"));
  makeFile(root / "elsewhere/not-in-the-folder.jpg");
  const WorkingDirectory inElsewhere(pathFromUtf8(root / "elsewhere"));
  const LongFolder deep(root.path());
  const std::string folder =
      GetParam().longPath ? utf8Text(deep.path()) : root / "short";
  fs::create_directory(pathFromUtf8(folder));
  // Guards the cases themselves: if the path lengths did not fall on the expected sides of 260,
  // the long case would prove nothing.
  ASSERT_EQ(folder.size() > 260, GetParam().longPath) << folder;
  const std::string name = "Kern \xC3\x98-12 \xE3\x82\xB3\xE3\x82\xA2.jpg";
  makeFile(folder + "/a.jpg");
  makeFile(folder + "/" + name);
  fs::create_directory(pathFromUtf8(folder + "/S1"));
  // One level down, so it must be absent from the listing of the folder above.
  makeFile(folder + "/S1/inner.jpg");
  std::error_code error;
  EXPECT_EQ(sortedListing(folder, error),
            (Listed{{name, EntryKind::RegularFile},
                    {"S1", EntryKind::Folder},
                    {"a.jpg", EntryKind::RegularFile}}));
  EXPECT_FALSE(error) << error.message();
  // With a separator at its end too.
  EXPECT_EQ(sortedListing(folder + "/", error).size(), 3u);
  EXPECT_FALSE(error) << error.message();
  // Emptied, S1 must give an empty list with no error, which tells it from a folder that cannot be
  // listed.
  fs::remove(pathFromUtf8(folder + "/S1/inner.jpg"));
  EXPECT_EQ(sortedListing(folder + "/S1", error), Listed{});
  EXPECT_FALSE(error) << error.message();
}

INSTANTIATE_TEST_SUITE_P(Cases, ListedFolder,
                         ::testing::Values(ListedFolderCase{"Short", false},
                                           ListedFolderCase{"Long", true}),
                         [](const auto& info) { return info.param.label; });

// A folder that cannot be listed gives no entries and the reason, whatever
// the length of its path: never the working directory's entries.
struct UnlistableCase {
  const char* label;
  // Builds the path to list from the long folder's path, which is known only while the test runs;
  // the Empty case ignores it.
  std::function<std::string(const std::string& longFolder)> path;
  std::errc reason;
  friend void PrintTo(const UnlistableCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class UnlistableFolder : public ::testing::TestWithParam<UnlistableCase> {};

TEST_P(UnlistableFolder, GivesNoEntriesAndTheReason) {
  const TemporaryFolder root;
  makeFile(root / "in-the-working-directory.jpg");
  const WorkingDirectory inRoot(root.path());
  const LongFolder deep(root.path());
  makeFile(deep / "file.jpg");
  std::error_code error;
  EXPECT_EQ(listFolder(GetParam().path(utf8Text(deep.path())), error).size(),
            0u);
  // Comparing with a std::errc goes through the error's category, so a Windows code matches when
  // it maps to that condition.
  EXPECT_EQ(error, GetParam().reason) << error.message();
}

// MissingAbove lacks the parent too; Windows reports that with another code than a missing last
// part, and both must match the same condition.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnlistableFolder,
    ::testing::Values(
        UnlistableCase{"Empty", [](const std::string&) { return ""; },
                       std::errc::no_such_file_or_directory},
        UnlistableCase{"Missing",
                       [](const std::string& deep) { return deep + "/gone"; },
                       std::errc::no_such_file_or_directory},
        UnlistableCase{
            "MissingAbove",
            [](const std::string& deep) { return deep + "/gone/deeper"; },
            std::errc::no_such_file_or_directory},
        UnlistableCase{
            "File", [](const std::string& deep) { return deep + "/file.jpg"; },
            std::errc::not_a_directory}),
    [](const auto& info) { return info.param.label; });

// Links count as what they name in `target`; a link to nothing names
// nothing.
TEST(ListFolder, TellsLinksFromWhatTheyName) {
  const TemporaryFolder root;
  makeFile(root / "file.jpg");
  fs::create_directory(pathFromUtf8(root / "folder"));
  std::error_code linkError;
  fs::create_symlink(pathFromUtf8(root / "file.jpg"),
                     pathFromUtf8(root / "to-file"), linkError);
  // Only the first link is made with an error_code; once it has succeeded, a later call that fails
  // throws and fails the test.
  if (linkError) {
    GTEST_SKIP() << "links cannot be made here (on Windows they need a "
                    "privilege): "
                 << linkError.message();
  }
  fs::create_directory_symlink(pathFromUtf8(root / "folder"),
                               pathFromUtf8(root / "to-folder"));
  // A link can be made to a path that does not exist; its kind is Link while its target is
  // Missing.
  fs::create_symlink(pathFromUtf8(root / "gone"),
                     pathFromUtf8(root / "to-nothing"));
  std::error_code error;
  std::vector<ListedEntry> entries = listFolder(utf8Text(root.path()), error);
  ASSERT_FALSE(error) << error.message();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::tuple<std::string, EntryKind, EntryKind>> seen;
  for (const ListedEntry& entry : entries) {
    seen.emplace_back(entry.name, entry.kind, entry.target);
  }
  using K = EntryKind;
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, EntryKind, EntryKind>>{
                      {"file.jpg", K::RegularFile, K::RegularFile},
                      {"folder", K::Folder, K::Folder},
                      {"to-file", K::Link, K::RegularFile},
                      {"to-folder", K::Link, K::Folder},
                      {"to-nothing", K::Link, K::Missing}}));
}

}  // namespace
}  // namespace pellmora::platform
