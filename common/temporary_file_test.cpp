#include "common/temporary_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const TemporaryFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class LongDestination : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongDestination, AnyNameTheFolderTakesCanBeWritten) {
  const TemporaryFolder folder;
  const std::string destination = folder / std::string(GetParam(), 'n');
  {
    TemporaryFile file(destination);
    EXPECT_LE(
        fs::path(file.path()).filename().string().size() + kTemporaryNameSpare,
        255u);
    EXPECT_TRUE(
        isTemporaryFileName(fs::path(file.path()).filename().string()));
    file.write("complete");
    file.commit();
  }
  EXPECT_EQ(contentOf(destination), "complete");
  EXPECT_EQ(namesIn(folder),
            std::set<std::string>{std::string(GetParam(), 'n')});
}

INSTANTIATE_TEST_SUITE_P(NameLengths, LongDestination,
                         ::testing::Values(1, 200, 236, 241, 246, 255),
                         [](const auto& info) {
                           return std::to_string(info.param) + "_characters";
                         });

struct NameCase {
  const char* name;
  const char* fileName;
  bool temporary;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class TemporaryName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TemporaryName, IsToldFromOtherFiles) {
  EXPECT_EQ(isTemporaryFileName(GetParam().fileName), GetParam().temporary);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TemporaryName,
    ::testing::Values(
        NameCase{"tiff", ".C12.tiff.0a1b2c3d.4711-0.tmp", true},
        NameCase{"zip_with_library_suffix",
                 ".C12.zip.0a1b2c3d.4711-3.tmp.Ab3xZ9", true},
        NameCase{"earlier_versions_tiff", ".C12.tiff.4711-0.tmp", true},
        NameCase{"plain_tmp_file", "notes.tmp", false},
        NameCase{"hidden_file", ".C12.tiff", false},
        NameCase{"not_hidden", "C12.tiff.0a1b2c3d.4711-0.tmp", false},
        NameCase{"other_suffix", ".C12.tiff.0a1b2c3d.4711-0.tmp.bak", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemporaryFile, LiveFilesAreRemovedOnRequest) {
  const TemporaryFolder folder;
  TemporaryFile file(folder / "C12.tiff");
  const std::string libraryFile = folder / ".C12.zip.0a1b2c3d.1-0.tmp.Ab3xZ9";
  std::ofstream(libraryFile) << "x";
  rememberTemporary(libraryFile);
  const std::string forgotten = folder / "kept";
  std::ofstream(forgotten) << "x";
  rememberTemporary(forgotten);
  forgetTemporary(forgotten);
  removeLiveTemporaries();
  // Windows takes the name of a file still open away only once it is closed
  // (at the latest when the interrupted process exits).
  file.file() = platform::File();
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"kept"});
}

TEST(TemporaryFile, DroppedUncommittedLeavesNothing) {
  const TemporaryFolder folder;
  { TemporaryFile file(folder / "C12.tiff"); }
  EXPECT_TRUE(namesIn(folder).empty());
}

}  // namespace
}  // namespace pellmora
