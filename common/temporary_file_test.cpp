/*
 * Exercises temporary files from name to commit on real folders. Each folder test makes a
 * TemporaryFolder first and the files in it afterwards, so the files are dropped before the folder
 * is removed. Most checks compare the complete set of names left in the folder, which catches
 * leftovers as well as missing files. Parameterized tests cover destination names near the length
 * limit, names of multi-byte characters, and the telling of temporary names from others.
 */
#include "common/temporary_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/utf8.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// A set, because directory_iterator gives entries in no fixed order. Names are turned into UTF-8
// so that they compare with the tests' strings on any platform.
std::set<std::string> namesIn(const TemporaryFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.insert(utf8Text(entry.path().filename()));
  }
  return names;
}

// The parameter is the length of the destination name, in one-byte characters.
class LongDestination : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongDestination, AnyNameTheFolderTakesCanBeWritten) {
  const TemporaryFolder folder;
  const std::string destination = folder / std::string(GetParam(), 'n');
  {
    // The inner scope ends before the folder is checked, so the checks below also show that the
    // destructor leaves a committed file alone.
    TemporaryFile file(destination);
    // The spare room counts too: a library may still add its own suffix to this name, and the
    // result has to fit in 255.
    EXPECT_LE(
        fs::path(file.path()).filename().string().size() + kTemporaryNameSpare,
        255u);
    EXPECT_TRUE(isTemporaryFileName(fs::path(file.path()).filename().string()));
    file.write("complete");
    file.commit();
  }
  EXPECT_EQ(contentOf(destination), "complete");
  EXPECT_EQ(namesIn(folder),
            std::set<std::string>{std::string(GetParam(), 'n')});
}

// With process 4711 and count 0 the parts around the name take 21 characters. A name of 200 gives
// 221, or 228 with a spare of 7, and fits whole; one of 236 gives 257 and has to be shortened.
INSTANTIATE_TEST_SUITE_P(NameLengths, LongDestination,
                         ::testing::Values(1, 200, 236, 241, 246, 255),
                         [](const auto& info) {
                           return std::to_string(info.param) + "_characters";
                         });

// Destinations of as many characters as the folder takes, after `lead`:
// the temporary name is shortened by whole characters, stays UTF-8 and
// fits, whatever bytes the cut would fall between.
struct WideNameCase {
  const char* label;
  std::string lead;
  std::string character;
};

// GoogleTest calls this to show the parameter in messages; the label is readable where the raw
// bytes would not be.
void PrintTo(const WideNameCase& c, std::ostream* out) { *out << c.label; }

class LongWideDestination : public ::testing::TestWithParam<WideNameCase> {};

TEST_P(LongWideDestination, IsShortenedByWholeCharacters) {
  const TemporaryFolder folder;
  const std::size_t longest =
      platform::longestFileName(utf8Text(folder.path()));
  // Fills the name up with whole characters. Where the limit is 255 bytes, a three-byte character
  // fits 85 times with no lead (255 bytes) and 84 times after "a" (253) or "ab" (254).
  std::string name = GetParam().lead;
  while (platform::fileNameLength(name + GetParam().character) <= longest) {
    name += GetParam().character;
  }
  const std::string destination = folder / name;
  // Wine on a file system that counts bytes takes fewer characters than it
  // says, and may store some otherwise.
  const std::string probe = temporaryPathFor(destination);
  // Creates both files and reads their names back. The streams are temporaries that live to the
  // end of this statement, so both files are closed before they are removed below.
  const bool taken =
      std::ofstream(pathFromUtf8(destination)) &&
      std::ofstream(pathFromUtf8(probe)) &&
      namesIn(folder) ==
          std::set<std::string>{name, utf8Text(pathFromUtf8(probe).filename())};
  // The folder has to be empty again, or the probe would show up in the final comparison of names.
  fs::remove(pathFromUtf8(destination));
  fs::remove(pathFromUtf8(probe));
  if (!taken)
    GTEST_SKIP() << "the file system takes shorter names than it says";
  {
    TemporaryFile file(destination);
    const std::string temporary =
        utf8Text(pathFromUtf8(file.path()).filename());
    EXPECT_TRUE(validUtf8(temporary)) << temporary;
    EXPECT_LE(platform::fileNameLength(temporary) + kTemporaryNameSpare,
              longest);
    EXPECT_TRUE(isTemporaryFileName(temporary)) << temporary;
    // These names hold no dot of their own, so the first dot after the leading one ends the
    // shortened name. What stands before it must be an unchanged beginning of the destination
    // name.
    EXPECT_TRUE(
        ("." + name).starts_with(temporary.substr(0, temporary.find('.', 1))));
    file.write("complete");
    file.commit();
  }
  EXPECT_EQ(contentOf(destination), "complete");
  EXPECT_EQ(namesIn(folder), std::set<std::string>{name});
}

// The leads of zero, one and two letters shift the three-byte characters, so that a cut at a fixed
// byte falls at a different place within a character in each case. The last character takes four
// bytes in UTF-8 and two units in UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Names, LongWideDestination,
    ::testing::Values(
        WideNameCase{"Japanese", "", "\xE5\xB2\xA9"},
        WideNameCase{"JapaneseAfterOneLetter", "a", "\xE5\xB2\xA9"},
        WideNameCase{"JapaneseAfterTwoLetters", "ab", "\xE5\xB2\xA9"},
        WideNameCase{"Latin", "", "\xC3\xA4"},
        WideNameCase{"BeyondTheBasicPlane", "a", "\xF0\x9D\x84\x9E"}),
    [](const auto& info) { return std::string(info.param.label); });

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

// The rejected names each miss one part of the pattern: the host's eight hex digits, the leading
// dot, the ".tmp" ending, or a suffix of a library's form after it.
INSTANTIATE_TEST_SUITE_P(
    Names, TemporaryName,
    ::testing::Values(
        NameCase{"tiff", ".C12.tiff.0a1b2c3d.4711-0.tmp", true},
        NameCase{"zip_with_library_suffix",
                 ".C12.zip.0a1b2c3d.4711-3.tmp.Ab3xZ9", true},
        NameCase{"zip_with_windows_library_suffix",
                 ".C12.zip.0a1b2c3d.4711-3.tmp.00c0ffee", true},
        NameCase{"earlier_versions_tiff", ".C12.tiff.4711-0.tmp", false},
        NameCase{"dated_hidden_tmp_file", ".notes.2023-05.tmp", false},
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
  // Nothing else tells the process about this file, as it was not made through TemporaryFile.
  rememberTemporary(libraryFile);
  const std::string forgotten = folder / "kept";
  std::ofstream(forgotten) << "x";
  rememberTemporary(forgotten);
  forgetTemporary(forgotten);
  removeLiveTemporaries();
  // Windows takes the name of a file still open away only once it is closed
  // (at the latest when the interrupted process exits).
  file.file() = platform::File();
  // The TemporaryFile is gone without a call to rememberTemporary, so it was known from its
  // creation; the forgotten file is left alone.
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"kept"});
}

TEST(TemporaryFile, DroppedUncommittedLeavesNothing) {
  // The folder outlives the inner scope, so it can be looked at after the destructor has run.
  const TemporaryFolder folder;
  { TemporaryFile file(folder / "C12.tiff"); }
  EXPECT_TRUE(namesIn(folder).empty());
}

}  // namespace
}  // namespace pellmora
