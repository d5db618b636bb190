/*
 * Checks by name alone, without touching any file, what the archive leaves out: the lock file at
 * the top of the core folder and the program's temporary files at any depth. Rows that come close
 * to those names but must be kept guard against losing a user's files.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "stages/archive/archive.h"

namespace pellmora {
namespace {

struct EntryCase {
  const char* label;
  std::string relativeName;  // below the core folder
  bool leftOut;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.label; }

class ArchiveEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ArchiveEntries, HoldEveryFileButTheProgramsOwn) {
  EXPECT_EQ(leftOutOfArchive(GetParam().relativeName), GetParam().leftOut);
}

// The temporary names left out have a tag of eight hex digits before the process number.
// "EarlierVersionsName" lacks the tag and "HostTagNotHex" has a z in it, so both are kept. What a
// library appends after ".tmp" does not change the verdict.
INSTANTIATE_TEST_SUITE_P(
    Names, ArchiveEntries,
    ::testing::Values(
        EntryCase{"Image", "a.jpg", false},
        EntryCase{"LockFileOfTheCore", ".pellmora.lock", true},
        EntryCase{"LockFileNamedSoBelow", "sub/.pellmora.lock", false},
        EntryCase{"LockFileNamedSoDeeper", "sub/deeper/.pellmora.lock", false},
        EntryCase{"TemporaryImage", ".C12.tiff.0a1b2c3d.4711-0.tmp", true},
        EntryCase{"TemporaryBelow", "sub/.C12_log.txt.0a1b2c3d.4711-1.tmp",
                  true},
        EntryCase{"LibrarysTemporaryArchive",
                  "archives/.C12.zip.0a1b2c3d.4711-2.tmp.Ab3xZ9", true},
        EntryCase{"LibrarysTemporaryArchiveOnWindows",
                  "archives/.C12.zip.0a1b2c3d.4711-2.tmp.00c0ffee", true},
        EntryCase{"UsersDatedNotes", ".notes.2023-05.tmp", false},
        EntryCase{"UsersDatedNotesBelow", "sub/.notes.2023-05.tmp", false},
        EntryCase{"UsersTmpFile", "notes.tmp", false},
        EntryCase{"EarlierVersionsName", ".C12.tiff.4711-0.tmp", false},
        EntryCase{"HostTagNotHex", ".C12.tiff.0a1b2c3z.4711-0.tmp", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
