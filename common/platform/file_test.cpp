/*
 * Runs the platform's file functions on real files in temporary folders, one fresh folder for each
 * test. Contents are mostly prepared and checked by means other than File, so that a fault in its
 * reading cannot hide one in its writing. The same tests serve POSIX and Windows; where the
 * systems differ, they choose the expected value by kWindows or skip what cannot be tried.
 */
#include "common/platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform/system.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora::platform {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// when this returns. A failed write goes unnoticed here and shows only in a later comparison.
void writeContent(const std::string& path, const std::string& bytes) {
  std::ofstream(pathFromUtf8(path), std::ios::binary) << bytes;
}

// Bytes that a text mode would change: line ends, a lone CR and Ctrl-Z.
const std::string kBinary = std::string("a\r\nb\nc\rd\x1a") + '\0' + "e\xff";

TEST(File, WritesAndReadsEveryByteAsItIs) {
  const TemporaryFolder folder;
  const std::string path = folder / "bytes.bin";
  std::error_code error;
  {
    File file = createNewFile(path, error);
    ASSERT_TRUE(file.isOpen()) << error.message();
    ASSERT_TRUE(file.writeAll(kBinary.data(), kBinary.size(), error));
    EXPECT_EQ(file.status(error).size, kBinary.size());
    EXPECT_TRUE(file.flush(error)) << error.message();
    // Closing explicitly brings out an error that the destructor would swallow.
    EXPECT_TRUE(file.close(error)) << error.message();
  }
  EXPECT_EQ(contentOf(path), kBinary);
  File file = openForReading(path, error, true);
  ASSERT_TRUE(file.isOpen()) << error.message();
  const FileStatus status = file.status(error);
  EXPECT_TRUE(status.regular);
  // The buffer has 17 bytes for a content of 12, so the read has to stop at the end of the file by
  // itself. The resize then cuts the text to the count returned, and a wrong count would show in
  // the comparison.
  std::string read(kBinary.size() + 5, '\0');
  read.resize(file.read(read.data(), read.size(), error));
  EXPECT_FALSE(error);
  EXPECT_EQ(read, kBinary);
  // A further read at the end gives 0 without being an error.
  EXPECT_EQ(file.read(read.data(), 1, error), 0u);
}

TEST(File, SeeksFromTheStartTheCurrentPositionAndTheEnd) {
  const TemporaryFolder folder;
  const std::string path = folder / "seek.bin";
  std::error_code error;
  File file = createNewFile(path, error);
  ASSERT_TRUE(file.writeAll("0123456789", 10, error));
  // The writing left the position at 10. The seeks lead to 2, then 2 + 3 = 5, then 10 - 1 = 9,
  // where the last digit is read. This also shows that a new file can be read through the same
  // File.
  EXPECT_EQ(file.seek(2, SEEK_SET, error), 2);
  EXPECT_EQ(file.seek(3, SEEK_CUR, error), 5);
  EXPECT_EQ(file.seek(-1, SEEK_END, error), 9);
  char last = 0;
  EXPECT_EQ(file.read(&last, 1, error), 1u);
  EXPECT_EQ(last, '9');
}

TEST(File, ANewFileIsNeverMadeThroughAnExistingName) {
  const TemporaryFolder folder;
  const std::string path = folder / "taken";
  writeContent(path, "kept");
  std::error_code error;
  EXPECT_FALSE(createNewFile(path, error).isOpen());
  EXPECT_EQ(error, std::errc::file_exists);
  // The failed attempt must not have emptied the file that was there.
  EXPECT_EQ(contentOf(path), "kept");
}

TEST(File, WhatCannotBeOpenedSaysWhy) {
  const TemporaryFolder folder;
  std::error_code error;
  EXPECT_FALSE(openForReading(folder / "missing", error).isOpen());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(error.message().empty());
}

TEST(File, AFolderIsNoRegularFile) {
  const TemporaryFolder folder;
  std::error_code error;
  const FileStatus status = statusOf(utf8Text(folder.path()), error);
  // Asking for a folder's status is no error; only `regular` tells it apart from a file.
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(status.regular);
}

TEST(File, AFileWrittenElsewhereCanBeFlushed) {
  const TemporaryFolder folder;
  const std::string path = folder / "written by a library";
  writeContent(path, "zip");
  std::error_code error;
  File file = openForFlushing(path, error);
  ASSERT_TRUE(file.isOpen()) << error.message();
  EXPECT_TRUE(file.flush(error)) << error.message();
  EXPECT_EQ(contentOf(path), "zip");
}

TEST(File, ReplacingTakesTheNameOfAnExistingFile) {
  const TemporaryFolder folder;
  const std::string older = folder / "output.tiff";
  const std::string newer = folder / ".output.tiff.tmp";
  writeContent(older, "older");
  writeContent(newer, "newer");
  std::error_code error;
  ASSERT_TRUE(replaceFile(newer, older, error)) << error.message();
  EXPECT_EQ(contentOf(older), "newer");
  // The old name must be gone, which tells a rename from a copy.
  EXPECT_EQ(entryKind(newer), EntryKind::Missing);
  EXPECT_NO_THROW(flushFolder(utf8Text(folder.path())));
}

TEST(File, FlushingAMissingFolderNamesIt) {
  const TemporaryFolder folder;
  const std::string missing = folder / "missing";
  if (kWindows) {
    GTEST_SKIP() << "on Windows the rename puts the folder's entries on the "
                    "disk; there is no folder to flush";
  }
  try {
    flushFolder(missing);
    // Without this line the test would pass when nothing is thrown.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what()).find(missing), std::string::npos);
  }
}

TEST(File, TwoNamesOfOneFileAreOneFile) {
  const TemporaryFolder folder;
  const std::string first = folder / "first";
  const std::string second = folder / "second";
  const std::string other = folder / "other";
  writeContent(first, "same");
  // The same content as `first`, so that a comparison by content instead of identity would fail
  // below.
  writeContent(other, "same");
  fs::create_hard_link(pathFromUtf8(first), pathFromUtf8(second));
  std::error_code error;
  const FileStatus a = statusOf(first, error);
  const FileStatus b = statusOf(second, error);
  const FileStatus c = statusOf(other, error);
  EXPECT_EQ(std::pair(a.volume, a.index), std::pair(b.volume, b.index));
  EXPECT_NE(std::pair(a.volume, a.index), std::pair(c.volume, c.index));
}

TEST(File, EntryKinds) {
  const TemporaryFolder folder;
  writeContent(folder / "file", "x");
  fs::create_directory(pathFromUtf8(folder / "folder"));
  EXPECT_EQ(entryKind(folder / "missing"), EntryKind::Missing);
  EXPECT_EQ(entryKind(folder / "file"), EntryKind::RegularFile);
  EXPECT_EQ(entryKind(folder / "folder"), EntryKind::Folder);
  // Links come last because making one may be refused; the skip then costs only the check of
  // EntryKind::Link.
  std::error_code linkError;
  fs::create_symlink(pathFromUtf8(folder / "file"),
                     pathFromUtf8(folder / "link"), linkError);
  if (linkError) {
    GTEST_SKIP() << "links cannot be made here (on Windows they need a "
                    "privilege): "
                 << linkError.message();
  }
  EXPECT_EQ(entryKind(folder / "link"), EntryKind::Link);
}

// Folder and file names beyond ASCII reach the system as they are, not
// through a code page.
class UnicodeName : public ::testing::TestWithParam<const char*> {};

// One name serves for the folder, the file and the renamed file, so each function gets it both
// inside a path and at its end. The listing through std::filesystem shows that the name on the
// disk is the one asked for, and not merely one that File can find again.
TEST_P(UnicodeName, IsWrittenListedReadAndReplaced) {
  const TemporaryFolder folder;
  const std::string name = GetParam();
  const std::string core = folder / name;
  ASSERT_TRUE(fs::create_directory(pathFromUtf8(core)));
  const std::string path =
      utf8Text(pathFromUtf8(core) / pathFromUtf8(name + ".jpg"));
  std::error_code error;
  {
    // The File closes at the end of this block, before the file is opened again and renamed;
    // Windows can refuse to rename a file that is open.
    File file = createNewFile(path, error);
    ASSERT_TRUE(file.isOpen()) << error.message();
    ASSERT_TRUE(file.writeAll("jpeg", 4, error));
  }
  std::vector<std::string> listed;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(pathFromUtf8(core))) {
    listed.push_back(utf8Text(entry.path().filename()));
  }
  EXPECT_EQ(listed, std::vector<std::string>{name + ".jpg"});
  EXPECT_EQ(entryKind(core), EntryKind::Folder);
  // This File is a temporary, closed again before the rename below.
  EXPECT_TRUE(openForReading(path, error).isOpen()) << error.message();
  std::FILE* stream = openStream(pathFromUtf8(path), "rb");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  const std::string renamed = core + "/" + name + ".tiff";
  EXPECT_TRUE(replaceFile(path, renamed, error)) << error.message();
  EXPECT_EQ(contentOf(renamed), "jpeg");
}

// The cases get plain names by their position, since GoogleTest accepts only ASCII letters, digits
// and underscores in them. A value put in front would shift the names.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeName,
    ::testing::Values("Kern \xC3\x98-12 d\xC3\xA9j\xC3\xA0 vu",
                      "\xE3\x82\xB3\xE3\x82\xA2 \xE6\x97\xA5\xE6\x9C\xAC"),
    [](const auto& info) { return info.index == 0 ? "Latin" : "Japanese"; });

// One name with its length in both units; the test picks the one that counts on the system it runs
// on.
struct NameLengthCase {
  const char* label;
  std::string name;
  std::size_t bytes;  // the length elsewhere than on Windows
  std::size_t units;  // the length on Windows
};

void PrintTo(const NameLengthCase& c, std::ostream* out) { *out << c.label; }

class FileNameLength : public ::testing::TestWithParam<NameLengthCase> {};

TEST_P(FileNameLength, CountsAsTheSystemsLimitDoes) {
  EXPECT_EQ(fileNameLength(GetParam().name),
            kWindows ? GetParam().units : GetParam().bytes);
}

// In "Latin" two of the four letters take two bytes each: 6 bytes, 4 units. The two characters of
// "Japanese" take three bytes but one unit each. The last case adds to "a" a character of four
// bytes that UTF-16 writes as a surrogate pair: 1 + 4 = 5 bytes, 1 + 2 = 3 units.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameLength,
    ::testing::Values(
        NameLengthCase{"Ascii", "C12_log.txt", 11, 11},
        NameLengthCase{"Latin", "d\xC3\xA9j\xC3\xA0", 6, 4},
        NameLengthCase{"Japanese", "\xE5\xB2\xA9\xE7\x9F\xB3", 6, 2},
        NameLengthCase{"BeyondTheBasicPlane", "a\xF0\x9D\x84\x9E", 5, 3}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(File, TheFolderTakesNamesOfAtLeast255Bytes) {
  const TemporaryFolder folder;
  // A lower bound, because the limit depends on the file system that holds the temporary folder.
  EXPECT_GE(longestFileName(utf8Text(folder.path())), 255u);
}

}  // namespace
}  // namespace pellmora::platform
