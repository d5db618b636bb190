#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "stages/archive/archive.h"
#include "stages/archive/zip_test_support.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

TEST(GetAllFilePaths, ListsFilesTopDownInNameOrder) {
  TemporaryFolder temp;
  const fs::path top = temp.path() / "C12";
  for (const char* file : {"b.jpg", "Z.jpg", "img2.jpg", "img10.jpg", "a/x.jpg",
                           "a/deep/y.jpg", "a/w.jpg", "B/v.jpg"}) {
    writeFile(top / pathFromUtf8(file), file);
  }
  fs::create_directories(top / "s3/empty");
  // The walked folder's path joined with the names below it.
  const auto below = [&](const std::string& name) {
    return utf8Text(top / pathFromUtf8(name).make_preferred());
  };
  // A folder's own files come before any subfolder's, so a/ follows b.jpg.
  EXPECT_EQ(get_all_file_paths(utf8Text(top)),
            (std::vector<std::string>{
                below("Z.jpg"), below("b.jpg"), below("img10.jpg"),
                below("img2.jpg"), below("B/v.jpg"), below("a/w.jpg"),
                below("a/x.jpg"), below("a/deep/y.jpg")}));
}

TEST(GetAllFilePaths, MissingFolderGivesNothing) {
  TemporaryFolder temp;
  EXPECT_TRUE(get_all_file_paths(utf8Text(temp.path() / "gone")).empty());
}

}  // namespace
}  // namespace pellmora
