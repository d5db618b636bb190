/*
 * Writes real archives with writeZipArchive into temporary folders and compares them with what the
 * ZIP format requires. Each test first inspects the bytes with the project's own helpers:
 * readZipLayout exposes the central directory, the local headers and the end records, while
 * readFile gives the raw content. Where kOutsideReaders is set, the same archive then goes through
 * unzip and Python. Those checks stand last in each test, because the early return in front of
 * them ends the test.
 */
#include "stages/archive/zip_writer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "stages/archive/zip_test_support.h"
#include "testing/environment.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using testing::crc32Of;
using testing::dosDate;
using testing::dosTime;
using testing::localTime;
using testing::pythonRead;
using testing::readZipLayout;
using testing::unzipTest;
using testing::writeFile;

// One row of the table: the name, content and time that go into an archive, together with the
// header fields expected to come out. The label only names the row in failure messages.
struct StoredFile {
  std::string label;
  std::string entryName;
  std::string content;
  std::time_t modified;
  // DOS times count in steps of two seconds, so 05:06:07 is expected as 05:06:06. DOS dates cover
  // 1980 to 2107, and times outside that range are expected at its nearest end.
  std::uint16_t dosTime, dosDate;  // expected fields
  std::uint16_t flags;             // expected general-purpose flags
  // The byte 0xff, for example, is a no-break space in CP437, which is c2 a0 in UTF-8.
  std::string
      nameAsPythonReads;  // Python decodes names without bit 11 as CP437
};

// Called from the test body, after SetUp, so that the local times are made while the fixture's
// zone is in force.
std::vector<StoredFile> storedFiles() {
  std::string pattern;
  // The values repeat every 251 bytes, a period that fits no power-of-two buffer evenly, so blocks
  // written twice or in the wrong order would show. The length of 70000 also needs more than 16
  // bits.
  for (int i = 0; i < 70000; ++i) pattern += static_cast<char>(i * 7 % 251);
  return {
      {"ASCII name, odd seconds round down", "C12/plain.txt", "hello\n",
       localTime(2019, 3, 4, 5, 6, 7), dosTime(5, 6, 6), dosDate(2019, 3, 4), 0,
       "C12/plain.txt"},
      {"UTF-8 name gets bit 11", "C12/sub/Kern_\xc3\xa4\xc3\xb6.jpg", pattern,
       localTime(2020, 2, 29, 23, 59, 58), dosTime(23, 59, 58),
       dosDate(2020, 2, 29), 0x0800, "C12/sub/Kern_\xc3\xa4\xc3\xb6.jpg"},
      {"empty file, time before 1980 clamps", "C12/empty", "",
       localTime(1975, 6, 15, 10, 20, 30), dosTime(0, 0, 0),
       dosDate(1980, 1, 1), 0, "C12/empty"},
      {"time after 2107 clamps", "C12/future", "x",
       localTime(2150, 1, 1, 0, 0, 0), dosTime(23, 59, 58),
       dosDate(2107, 12, 31), 0, "C12/future"},
      {"name that is not UTF-8 is kept byte for byte", "C12/raw\xff", "y",
       localTime(2001, 1, 1, 12, 0, 0), dosTime(12, 0, 0), dosDate(2001, 1, 1),
       0, "C12/raw\xc2\xa0"},
  };
}

// The times are checked against the local clock of a zone away from UTC, so
// that a writer using UTC would fail. The zone, five hours east of UTC and
// without daylight saving time, is written as both the POSIX systems' and
// the Windows C runtime's TZ take it.
class ZipWriterFields : public ::testing::Test {
 protected:
  // The member zone_ is constructed before SetUp runs, so TZ already holds the test zone when
  // tzset() makes the C library read it.
  void SetUp() override { tzset(); }
  // The order matters: the override has to end before tzset() reads TZ again, or later tests would
  // keep running in the test zone.
  void TearDown() override {
    zone_.reset();
    tzset();
  }

 private:
  // POSIX gives the offset to add to local time to reach UTC, hence the minus sign for a zone east
  // of it. The optional lets TearDown end the override before the fixture itself is destroyed.
  std::optional<EnvironmentVariable> zone_{std::in_place, "TZ", "PKT-5"};
};

TEST_F(ZipWriterFields, StoredEntriesCarryExactlyTheExpectedFields) {
  TemporaryFolder folder;
  const std::vector<StoredFile> files = storedFiles();
  std::vector<ZipEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Sources are named by index, so unusual entry names, such as the one with the byte 0xff,
    // never have to be valid on the file system.
    const auto source = folder.path() / ("source" + std::to_string(i));
    writeFile(source, files[i].content);
    // Has to follow writeFile, since writing sets the modification time anew.
    testing::setModificationTime(source, files[i].modified);
    entries.push_back({source.string(), files[i].entryName});
  }
  const auto zip = folder.path() / "C12.zip";

  writeZipArchive(zip.string(), entries);

  const testing::ZipLayout layout = readZipLayout(zip);
  const std::string bytes = testing::readFile(zip);
  ASSERT_EQ(layout.entries.size(), files.size());
  // Where the next local header must start. A header takes 30 bytes plus the name: the first entry
  // has 13 bytes of name and 6 of content, so the second starts at 49.
  std::uint64_t expectedOffset = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const StoredFile& file = files[i];
    const testing::CentralEntry& entry = layout.entries[i];
    SCOPED_TRACE(file.label);
    // The central and the local header repeat the same fields, and one set of checks covers both.
    // Both tuples need identical element types, or the braced list does not compile.
    for (const auto& [where, method, flags, time, date, crc, size, compressed,
                      name, extra] :
         {std::tuple{"central", entry.method, entry.flags, entry.time,
                     entry.date, entry.crc, entry.size32,
                     entry.compressedSize32, entry.name, entry.extra},
          std::tuple{"local", entry.local.method, entry.local.flags,
                     entry.local.time, entry.local.date, entry.local.crc,
                     entry.local.size32, entry.local.compressedSize32,
                     entry.local.name, entry.local.extra}}) {
      SCOPED_TRACE(where);
      EXPECT_EQ(method, 0);
      EXPECT_EQ(flags, file.flags);
      EXPECT_EQ(time, file.dosTime);
      EXPECT_EQ(date, file.dosDate);
      EXPECT_EQ(crc, crc32Of(file.content));
      EXPECT_EQ(size, file.content.size());
      EXPECT_EQ(compressed, file.content.size());
      EXPECT_EQ(name, file.entryName);
      EXPECT_EQ(extra, "");
    }
    EXPECT_EQ(entry.local.signature, 0x04034b50u);
    EXPECT_EQ(entry.comment, "");
    // Entries follow one another with no data descriptor in between.
    EXPECT_EQ(entry.localOffset, expectedOffset);
    EXPECT_EQ(bytes.substr(entry.local.dataOffset, file.content.size()),
              file.content);
    expectedOffset = entry.local.dataOffset + file.content.size();
  }
  EXPECT_EQ(layout.centralOffset, expectedOffset);
  EXPECT_EQ(layout.classicEntryCount, files.size());
  EXPECT_FALSE(layout.hasZip64End);
  EXPECT_EQ(layout.commentLength, 0);
  // The end record is 22 bytes without a comment, so nothing may lie between the central directory
  // and it, nor after it.
  EXPECT_EQ(layout.centralOffset + layout.centralSize + 22, layout.fileSize);

  if (!testing::kOutsideReaders) return;
  const auto unzip = unzipTest(zip);
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  const auto python = pythonRead(zip);
  ASSERT_EQ(python.result.status, 0) << python.result.output;
  std::vector<testing::PythonEntry> expected;
  for (const StoredFile& file : files) {
    expected.push_back(
        {file.nameAsPythonReads, file.content.size(), crc32Of(file.content)});
  }
  EXPECT_EQ(python.entries, expected);
}

TEST(ZipWriter, NoEntriesGiveTheBareEndRecord) {
  TemporaryFolder folder;
  const auto zip = folder.path() / "C12.zip";
  writeFile(zip, "an earlier archive");

  writeZipArchive(zip.string(), {});

  EXPECT_EQ(testing::readFile(zip),
            std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Only the archive is left in the folder, so the temporary file was renamed over the earlier one
  // and not left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()),
                          fs::directory_iterator()),
            1);
  if (!testing::kOutsideReaders) return;
  const auto python = pythonRead(zip);
  EXPECT_EQ(python.result.status, 0) << python.result.output;
  EXPECT_TRUE(python.entries.empty());
  // unzip warns about, and exits 1 for, an archive without entries.
  const auto unzip = unzipTest(zip);
  EXPECT_EQ(unzip.status, 1);
  EXPECT_NE(unzip.output.find("zipfile is empty"), std::string::npos)
      << unzip.output;
}

// The classic end record counts entries in 16 bits, so 65536 is the first count that cannot fit.
// The field then holds 0xFFFF and the ZIP64 record carries the real number. One source file serves
// all entries, but their names must differ, as libzip refuses to add a name twice.
TEST(ZipWriter, MoreThan65535EntriesUseTheZip64EndRecord) {
  TemporaryFolder folder;
  const auto source = folder.path() / "one";
  writeFile(source, "1");
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 65536; ++i) {
    entries.push_back({source.string(), "C/" + std::to_string(i)});
  }
  const auto zip = folder.path() / "C.zip";

  writeZipArchive(zip.string(), entries);

  const testing::ZipLayout layout = readZipLayout(zip);
  EXPECT_TRUE(layout.hasZip64End);
  EXPECT_EQ(layout.entryCount, 65536u);
  EXPECT_EQ(layout.classicEntryCount, 0xFFFF);
  ASSERT_EQ(layout.entries.size(), 65536u);
  EXPECT_EQ(layout.entries.back().name, "C/65535");
  // Only the count needs ZIP64 here: at no more than 38 bytes per entry, the offsets stay near 2.5
  // MB.
  EXPECT_EQ(layout.entries.back().extra, "");
  if (!testing::kOutsideReaders) return;
  const auto unzip = unzipTest(zip);
  EXPECT_EQ(unzip.status, 0) << unzip.output.substr(0, 2000);
  const auto python = pythonRead(zip);
  EXPECT_EQ(python.result.status, 0) << python.result.output.substr(0, 2000);
  EXPECT_EQ(python.entries.size(), 65536u);
}

// A sparse file past 4 GiB followed by a small file: the first needs ZIP64
// sizes, the second a ZIP64 offset. The archive is really written (~4 GiB).
TEST(ZipWriter, SizesAndOffsetsPastFourGiBUseZip64Fields) {
  // This is 4294967297, which would read as 1 if it were cut to 32 bits.
  constexpr std::uint64_t kBigSize = (std::uint64_t{1} << 32) + 1;
  TemporaryFolder folder;
  const std::uint64_t available = fs::space(folder.path()).available;
  // The sparse source takes up next to no space, so the room is needed for the archive, with 1 GiB
  // to spare.
  if (available < kBigSize + (std::uint64_t{1} << 30)) {
    GTEST_SKIP() << "needs 5 GiB free in " << folder.path() << ", has "
                 << (available >> 20) << " MiB";
  }
  const auto big = folder.path() / "big";
  writeFile(big, "");
  fs::resize_file(big, kBigSize);
  const auto small = folder.path() / "small";
  writeFile(small, "tail\n");
  const auto zip = folder.path() / "C.zip";

  writeZipArchive(zip.string(),
                  {{big.string(), "C/big"}, {small.string(), "C/small"}});

  const testing::ZipLayout layout = readZipLayout(zip);
  ASSERT_EQ(layout.entries.size(), 2u);
  const testing::CentralEntry& bigEntry = layout.entries[0];
  EXPECT_EQ(bigEntry.size32, 0xFFFFFFFFu);
  EXPECT_EQ(bigEntry.compressedSize32, 0xFFFFFFFFu);
  EXPECT_EQ(bigEntry.size, kBigSize);
  EXPECT_EQ(bigEntry.compressedSize, kBigSize);
  // Four bytes of field id and length, then two 8-byte sizes. The offset of this entry is 0 and
  // fits its classic field, so it is not repeated here.
  EXPECT_EQ(bigEntry.extra.size(), 4u + 16u);  // ZIP64 sizes, nothing else
  EXPECT_EQ(bigEntry.local.size32, 0xFFFFFFFFu);
  std::uint64_t localSize = 0;
  EXPECT_TRUE(testing::zip64Value(bigEntry.local.extra, 0, localSize));
  EXPECT_EQ(localSize, kBigSize);
  EXPECT_EQ(bigEntry.local.extra.size(), 4u + 16u);

  const testing::CentralEntry& smallEntry = layout.entries[1];
  EXPECT_EQ(smallEntry.size32, 5u);
  EXPECT_EQ(smallEntry.localOffset32, 0xFFFFFFFFu);
  // The big entry's data starts at 30 + 5 + 20 = 55, after header, name and ZIP64 field, which
  // puts this header at 4294967352, past the 32-bit limit.
  EXPECT_EQ(smallEntry.localOffset, bigEntry.local.dataOffset + kBigSize);
  EXPECT_EQ(smallEntry.extra.size(), 4u + 8u);  // the ZIP64 offset only
  EXPECT_EQ(smallEntry.local.extra, "");
  EXPECT_EQ(smallEntry.local.name, "C/small");
  EXPECT_TRUE(layout.hasZip64End);

  // unzip checks the entry found through the ZIP64 records; Python reads
  // both whole and checks both CRCs.
  if (!testing::kOutsideReaders) return;
  const auto unzip = unzipTest(zip, {"C/small"});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  const auto python = pythonRead(zip);
  ASSERT_EQ(python.result.status, 0) << python.result.output;
  EXPECT_EQ(python.entries, (std::vector<testing::PythonEntry>{
                                {"C/big", kBigSize, bigEntry.crc},
                                {"C/small", 5, crc32Of("tail\n")}}));
}

}  // namespace
}  // namespace pellmora
