/*
 * Checks the two halves of the script's content separately: the folder listing on real temporary
 * folders, and the placeholder values on plain strings that need not exist on disk.
 */
#include "stages/stack/stack_script.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "stages/stack/test_files.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

TEST(StackScript, ListsSubfoldersOnlyInCharacterCodeOrder) {
  const TemporaryFolder core;
  // Created out of order on purpose. By character code S comes before _ and _ before s; the blank
  // in "s1 b" comes before the 0 in "s10", and "s10" comes before "s2".
  for (const char* name : {"s2", "s10", "S3", "s1 b", "_x"}) {
    fs::create_directory(core / name);
  }
  writeFile(core / "a.jpg", "x");
  writeFile(core / "stack.xml", "x");
  // A folder one level down must not be listed.
  fs::create_directory(core.path() / "s2" / "inner");
  EXPECT_EQ(listStackFolders(core.path().string()),
            (std::vector<std::string>{"S3", "_x", "s1 b", "s10", "s2"}));
}

TEST(StackScript, ListingAMissingFolderNamesIt) {
  const TemporaryFolder root;
  const std::string missing = root / "gone";
  try {
    listStackFolders(missing);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
  }
}

TEST(StackScript, PlaceholdersForStackFolders) {
  const auto values = placeholderValues("/c/R&D <1>", {"s10", "s2"});
  EXPECT_EQ(values, (std::map<std::string, std::string>{
                        {"batchLength", "2"},
                        {"sourceFiles",
                         "<Source value=\"/c/R&amp;D &lt;1&gt;/s10\"/>\n"
                         "<Source value=\"/c/R&amp;D &lt;1&gt;/s2\"/>\n"},
                        {"outputPath", "/c/R&amp;D &lt;1&gt;/"}}));
}

TEST(StackScript, PlaceholdersWithoutStackFolders) {
  // Without stack folders the values are still present, as "0" and an empty text. The relative
  // path stays relative, and $HOME is neither expanded nor escaped.
  EXPECT_EQ(placeholderValues("rel/$HOME", {}),
            (std::map<std::string, std::string>{{"batchLength", "0"},
                                                {"sourceFiles", ""},
                                                {"outputPath", "rel/$HOME/"}}));
}

}  // namespace
}  // namespace pellmora
