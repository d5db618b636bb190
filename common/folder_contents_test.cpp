/*
 * Checks folderContents() against small folder trees built on disk in a temporary folder. The
 * parameterised test makes the tree a ContentsCase describes, then compares the kind, the image
 * count and both path lists with the expected ones. A separate test covers a folder that does not
 * exist.
 */
#include "common/folder_contents.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/folder_listing.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

struct ContentsCase {
  const char* label;
  std::vector<std::string> files;    // relative paths of empty files
  std::vector<std::string> folders;  // relative paths of empty folders
  FolderKind kind;
  int images;
  std::vector<std::string> imageFolders;  // names
  std::vector<std::string> coreFolders;   // names
  // googletest finds this by its name and prints the label, not the raw bytes of the case, when a
  // test fails.
  friend void PrintTo(const ContentsCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class FolderContentsOf : public testing::TestWithParam<ContentsCase> {};

TEST_P(FolderContentsOf, TellsCoresFromFoldersOfCores) {
  const TemporaryFolder temporary;
  const std::string root = temporary.path().string();
  for (const std::string& folder : GetParam().folders) {
    fs::create_directories(temporary.path() / folder);
  }
  for (const std::string& file : GetParam().files) {
    // Folders named only in a file's path are made here, so `folders` need list just those that
    // stay without files.
    fs::create_directories((temporary.path() / file).parent_path());
    // The content is no JPEG image, which is enough because only names and entry types are looked
    // at.
    std::ofstream(temporary.path() / file) << "x";
  }
  const FolderContents contents = folderContents(root);
  EXPECT_EQ(contents.kind(), GetParam().kind);
  EXPECT_EQ(contents.images, GetParam().images);
  // The cases hold bare names, while folderContents() returns paths beginning with the folder it
  // was given, so the root is put in front before comparing. The comparison covers order as well.
  std::vector<std::string> imageFolders;
  for (const std::string& name : GetParam().imageFolders) {
    imageFolders.push_back(root + "/" + name);
  }
  std::vector<std::string> coreFolders;
  for (const std::string& name : GetParam().coreFolders) {
    coreFolders.push_back(root + "/" + name);
  }
  EXPECT_EQ(contents.imageFolders, imageFolders);
  EXPECT_EQ(contents.coreFolders, coreFolders);
}

// The labels become part of the test names, so each must be unique and made of letters and digits.
// "S10" is expected before "S2" because names are compared character by character and '1' sorts
// before '2'. "C9" has a subfolder but no image beneath it, so it appears in neither list. In
// "OtherFilesOnly" the folder "jpg" and the file "a.jpeg" both miss the ".jpg" ending.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderContentsOf,
    testing::Values(
        ContentsCase{"Empty", {}, {}, FolderKind::Empty, 0, {}, {}},
        ContentsCase{"OtherFilesOnly",
                     {"notes.txt", "a.jpeg", "a.png"},
                     {"jpg"},
                     FolderKind::Empty,
                     0,
                     {},
                     {}},
        ContentsCase{"FlatCore",
                     {"a.jpg", "B.JPG", "c.Jpg"},
                     {},
                     FolderKind::Core,
                     3,
                     {},
                     {}},
        ContentsCase{"StackedCoreKeepsItsStackFolders",
                     {"S1.jpg", "S1/e1.jpg", "S1/e2.jpg"},
                     {},
                     FolderKind::Core,
                     1,
                     {"S1"},
                     {}},
        ContentsCase{"StackCoreOrFolderOfFlatCores",
                     {"S2/e1.jpg", "S10/e1.jpg", "S10/e2.jpg", "notes/a.txt"},
                     {"empty"},
                     FolderKind::ImageFolders,
                     0,
                     {"S10", "S2"},
                     {}},
        ContentsCase{"FolderOfStackCores",
                     {"A12/S1/e1.jpg", "A12/S2/e1.jpg", "B3/S1/e1.jpg"},
                     {"C9/S1"},
                     FolderKind::CoreFolders,
                     0,
                     {},
                     {"A12", "B3"}},
        ContentsCase{"ImagesThreeLevelsDownAreNotLookedFor",
                     {"a/b/c/e1.jpg"},
                     {},
                     FolderKind::Empty,
                     0,
                     {},
                     {}}),
    [](const auto& info) { return info.param.label; });

TEST(FolderContentsOf, FolderThatCannotBeListedIsNamed) {
  const TemporaryFolder temporary;
  const std::string missing = (temporary.path() / "gone").string();
  try {
    folderContents(missing);
    // Without this line the test would pass when nothing is thrown.
    FAIL() << "no exception";
  } catch (const FolderListingError& failure) {
    EXPECT_NE(std::string(failure.what()).find(missing), std::string::npos);
  }
}

}  // namespace
}  // namespace pellmora
