/*
 * Runs the archive stage on real folders and checks the ZIP, the printed lines and what else is
 * left in the archive folder. The ArchiveStage fixture supplies the core folder, the archive
 * folder, the print sink and the lines it collects; tests fill the core folder, run the stage and
 * compare. Tables cover tree shapes, cores without files, files that vanish and values of
 * ArchivePath. An archive folder has to be created before the stage runs, and tests that expect a
 * failure may leave it out on purpose.
 */
#include "stages/archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform/process.h"
#include "common/platform/system.h"
#include "common/temporary_file.h"
#include "config/stage_settings.h"
#include "stages/archive/archive_test_support.h"
#include "stages/archive/zip_test_support.h"
#include "stages/archive/zip_writer.h"
#include "testing/child_process.h"
#include "testing/long_folder.h"
#include "testing/working_directory.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using testing::archivePathConfig;
using testing::ArchiveStage;
using testing::crc32Of;
using testing::expectArchiveHolds;
using testing::folderListing;
using testing::readFile;
using testing::UnreadableCase;
using testing::writeFile;

// One core folder and the archive it must give. The files are written below the core folder, while
// the expected names begin with C12, the core folder's name.
struct TreeShape {
  std::string label;
  std::map<std::string, std::string> files;  // path in the core folder
  std::vector<std::string> emptyFolders;
  // Puts the archive folder into the tree being archived, so the stage meets its own result on a
  // second run.
  bool archiveFolderInsideCore = false;
  // Runs the stage again after adding added.jpg, which shows that the archive is made anew.
  bool secondRunAddsFile = false;
  std::map<std::string, std::string> expected;  // entry name to content
};

void PrintTo(const TreeShape& shape, std::ostream* out) { *out << shape.label; }

// ArchiveStage is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ArchiveTreeShapes : public ArchiveStage,
                          public ::testing::WithParamInterface<TreeShape> {};

TEST_P(ArchiveTreeShapes, ArchiveHoldsEveryFileUnderItsEntryName) {
  const TreeShape& shape = GetParam();
  for (const auto& [path, content] : shape.files) {
    // The names in the table are UTF-8; the conversion keeps the non-ASCII one right on systems
    // whose narrow paths use another encoding.
    writeFile(core / pathFromUtf8(path), content);
  }
  for (const auto& folder : shape.emptyFolders) {
    fs::create_directories(core / folder);
  }
  const fs::path archiveFolder =
      shape.archiveFolderInsideCore ? core / "archives" : archives;
  // The stage does not create the archive folder.
  fs::create_directories(archiveFolder);
  const fs::path zip = archiveFolder / "C12.zip";

  archiveInto(archiveFolder);
  // With the archive folder inside the core folder, the first run's C12.zip is now part of the
  // tree. If it were not recognised as the archive itself, the second ZIP would hold an entry
  // C12/archives/C12.zip.
  if (shape.secondRunAddsFile) {
    writeFile(core / "added.jpg", "added");
    archiveInto(archiveFolder);
  }

  expectArchiveHolds(zip, shape.expected);
  // Two runs print two such lines, so the last one is compared.
  EXPECT_EQ(lines.back(), "Zipping to: " + zip.string());
  // The finished archive must be alone in its folder, with no temporary file beside it.
  EXPECT_EQ(folderListing(archiveFolder), std::vector<std::string>{"C12.zip"});
}

// In the row about temporary files, the half archive lies in the core's own "archives" folder
// while the stage writes to the one outside. The removal of leftovers does not look there, so it
// has to be left out by its name.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ArchiveTreeShapes,
    ::testing::Values(
        TreeShape{"files at several depths",
                  {{"a.jpg", "a"},
                   {"sub/b.jpg", "bb"},
                   {"sub/deeper/c.jpg", "ccc"},
                   {"C12.tiff", "stitched"},
                   {"C12_log.txt", "log"}},
                  {},
                  false,
                  false,
                  {{"C12/a.jpg", "a"},
                   {"C12/sub/b.jpg", "bb"},
                   {"C12/sub/deeper/c.jpg", "ccc"},
                   {"C12/C12.tiff", "stitched"},
                   {"C12/C12_log.txt", "log"}}},
        TreeShape{"empty subfolders leave no trace",
                  {{"a.jpg", "a"}},
                  {"empty", "sub/empty"},
                  false,
                  false,
                  {{"C12/a.jpg", "a"}}},
        TreeShape{"non-ASCII name",
                  {{"Kern \xc3\xa4\xc3\xb6\xc3\x9f.jpg", "k"}},
                  {},
                  false,
                  false,
                  {{"C12/Kern \xc3\xa4\xc3\xb6\xc3\x9f.jpg", "k"}}},
        TreeShape{"the program's temporary files are left out",
                  {{"a.jpg", "a"},
                   {".C12.tiff.0a1b2c3d.4711-0.tmp", "half a tiff"},
                   {".C12_log.txt.0a1b2c3d.4711-1.tmp", "half a log"},
                   {"archives/.C12.zip.0a1b2c3d.4711-2.tmp.Ab3xZ9", "half"},
                   {".C12.tiff.4711-0.tmp", "an earlier version's"},
                   {"notes.tmp", "the user's"}},
                  {},
                  false,
                  false,
                  {{"C12/a.jpg", "a"},
                   {"C12/.C12.tiff.4711-0.tmp", "an earlier version's"},
                   {"C12/notes.tmp", "the user's"}}},
        TreeShape{"archive folder inside the core folder",
                  {{"a.jpg", "a"}},
                  {},
                  true,
                  false,
                  {{"C12/a.jpg", "a"}}},
        TreeShape{"second run replaces the first and does not hold it",
                  {{"a.jpg", "a"}},
                  {},
                  true,
                  true,
                  {{"C12/a.jpg", "a"}, {"C12/added.jpg", "added"}}}),
    [](const auto& info) {
      // Test names may hold letters, digits and underscores, so the spaces and signs of the label
      // are dropped: "non-ASCII name" becomes "nonASCIIname". Labels must still differ after that.
      std::string name;
      for (char c : info.param.label) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      }
      return name;
    });

TEST_F(ArchiveStage, StaleTemporaryArchivesAreRemovedAndNamed) {
  writeFile(core / "a.jpg", "a");
  fs::create_directories(archives);
  const long ended = endedProcessId();
  // Names as this machine's processes give them; the ended one's is stale.
  const std::string live = temporaryPathFor((archives / "C12.zip").string());
  // Starting from a name the program really gives keeps every other part right; the process number
  // is the one part that must tell stale from live.
  std::string stale = live;
  const std::string own =
      "." + std::to_string(platform::currentProcessId()) + "-";
  // The number is searched from the end and with its dot and dash, so that the same digits in the
  // folder's path are not replaced by mistake.
  stale.replace(stale.rfind(own), own.size(),
                "." + std::to_string(ended) + "-");
  // A name that goes on after ".tmp" must be recognised as a leftover as well.
  stale += ".Ab3xZ9";
  writeFile(stale, "half an archive");
  // This name carries the number of the test's own process, which is running, so the file counts
  // as being written and must survive.
  writeFile(live, "being written");

  archiveInto(archives);

  // The order matters: leftovers are removed and reported before the new archive is announced.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Removed " + stale +
                           ", left by an archive that was not finished",
                       "Zipping to: " + (archives / "C12.zip").string()}));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  expectArchiveHolds(archives / "C12.zip", {{"C12/a.jpg", "a"}});
}

TEST_F(ArchiveStage, EntriesAreInWalkOrder) {
  // The files are written out of order, so the expected order cannot come from the order of
  // creation.
  for (const char* file : {"z.jpg", "a.jpg", "m/x.jpg", "b/y.jpg", "b/c/w"}) {
    writeFile(core / file, file);
  }
  fs::create_directories(archives);

  archiveInto(archives);

  std::vector<std::string> stored;
  // The loop refers to a member of the returned object, which keeps the whole object alive until
  // the loop ends.
  for (const auto& entry :
       testing::readZipLayout(archives / "C12.zip").entries) {
    stored.push_back(entry.name);
  }
  // A folder's own files come before its subfolders, so z.jpg stands ahead of b/y.jpg; within each
  // group the order is by name.
  EXPECT_EQ(stored,
            (std::vector<std::string>{"C12/a.jpg", "C12/z.jpg", "C12/b/y.jpg",
                                      "C12/b/c/w", "C12/m/x.jpg"}));
}

TEST_F(ArchiveStage, CoreFolderPathWithTrailingSeparatorNamesTheArchive) {
  writeFile(core / "a.jpg", "a");
  fs::create_directories(archives);

  // Both paths end in a separator. The core's must not leave the archive without a name, and the
  // archive folder's must not be doubled in the printed path.
  archive(core.string() + "/", archivePathConfig(archives.string() + "/"),
          print);

  expectArchiveHolds(archives / "C12.zip", {{"C12/a.jpg", "a"}});
  EXPECT_EQ(lines, std::vector<std::string>{"Zipping to: " + archives.string() +
                                            "/C12.zip"});
}

// A core folder and an archive folder whose paths are too long for Windows'
// plain file functions: the archive holds exactly the core's files, none of
// the working directory's.
TEST_F(ArchiveStage, LongCoreAndArchivePathsHoldExactlyTheCoresFiles) {
  // A decoy in what is about to become the working directory: a walk that fell back to that
  // directory would pick it up and the comparison below would fail.
  writeFile(temp.path() / "elsewhere.jpg", "not in the core");
  const WorkingDirectory inTemp(temp.path());
  const LongFolder deep(temp.path());
  const fs::path longCore = deep.path() / "C12";
  writeFile(longCore / "a.jpg", "a");
  writeFile(longCore / "sub" / "b.jpg", "b");
  const fs::path longArchives = deep.path() / "archives";
  fs::create_directories(longArchives);

  archive(utf8Text(longCore), archivePathConfig(utf8Text(longArchives)), print);

  expectArchiveHolds(longArchives / "C12.zip",
                     {{"C12/a.jpg", "a"}, {"C12/sub/b.jpg", "b"}});
}

struct EmptyCase {
  std::string label;
  // False leaves the core folder missing altogether, which is no error either: a folder that
  // cannot be listed yields no files.
  bool makeCoreFolder;
};

void PrintTo(const EmptyCase& emptyCase, std::ostream* out) {
  *out << emptyCase.label;
}

class ArchiveWithoutFiles : public ArchiveStage,
                            public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(ArchiveWithoutFiles, ReplacesTheArchiveWithTheBareEndRecord) {
  if (GetParam().makeCoreFolder) {
    fs::create_directories(core / "empty");
    fs::create_directories(core / "sub/empty");
  }
  // The earlier content is not a ZIP at all, so the test shows that it is replaced, not read or
  // added to.
  writeFile(archives / "C12.zip", "an earlier archive");

  archiveInto(archives);

  // A ZIP without entries is just the end record: the four-byte signature and 18 zero bytes for
  // the counts, sizes, offset and comment length, 22 bytes in all.
  EXPECT_EQ(readFile(archives / "C12.zip"),
            std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(lines, std::vector<std::string>{"Zipping to: " +
                                            (archives / "C12.zip").string()});
  EXPECT_EQ(folderListing(archives), std::vector<std::string>{"C12.zip"});
  // Python's reading is an extra check; where outside readers are not available, the comparisons
  // above stand alone.
  if (!testing::kOutsideReaders) return;
  const auto python = testing::pythonRead(archives / "C12.zip");
  EXPECT_EQ(python.result.status, 0) << python.result.output;
  EXPECT_TRUE(python.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveWithoutFiles,
    ::testing::Values(EmptyCase{"OnlyEmptySubfolders", true},
                      EmptyCase{"CoreFolderMissing", false}),
    [](const auto& info) { return info.param.label; });

class ArchiveUnreadableFile
    : public ArchiveStage,
      public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(ArchiveUnreadableFile, LeavesNoPartialArchiveAndKeepsTheEarlierOne) {
  expectUnreadableFileFails(GetParam());
}

std::function<void()> removeAfterListing(const fs::path& bad) {
  // Calling removeAfterListing deletes nothing; the file goes when the returned function runs. The
  // path is captured by value because the caller's may be gone by then.
  return [bad] { fs::remove(bad); };
}

// The flag says whether an archive from an earlier run exists beforehand. With one, it must
// survive the failure; without one, none may appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveUnreadableFile,
    ::testing::Values(UnreadableCase{"VanishedWithEarlierArchive", true,
                                     removeAfterListing},
                      UnreadableCase{"VanishedWithoutEarlierArchive", false,
                                     removeAfterListing}),
    [](const auto& info) { return info.param.label; });

TEST_F(ArchiveStage, MissingArchiveFolderFailsAfterZippingToLine) {
  writeFile(core / "a.jpg", "a");
  const fs::path zip = archives / "C12.zip";
  // The archive folder is not created here. The error has to name the archive's path, so that the
  // user sees which folder is missing.
  try {
    archiveInto(archives);
    ADD_FAILURE() << "archive did not fail";
  } catch (const ArchiveError& error) {
    EXPECT_NE(std::string(error.what()).find(zip.string()), std::string::npos)
        << error.what();
  }
  // The line is printed before the writing starts, so it stands even though the writing fails.
  EXPECT_EQ(lines, std::vector<std::string>{"Zipping to: " + zip.string()});
  // The stage must not create the folder on its own, since a mistyped path would then go
  // unnoticed.
  EXPECT_FALSE(fs::exists(archives));
}

TEST_F(ArchiveStage, MissingArchivePathFailsBeforePrinting) {
  writeFile(core / "a.jpg", "a");
  try {
    archive(
        core.string(),
        archiveSettingsFrom(Configuration::parse("[General]\n", "config.ini")),
        print);
    ADD_FAILURE() << "archive did not fail";
  } catch (const SettingUnavailable& error) {
    EXPECT_NE(std::string(error.what()).find("ArchivePath"), std::string::npos)
        << error.what();
  }
  // No line may name a target when none is known.
  EXPECT_TRUE(lines.empty());
}

TEST_F(ArchiveStage, OutcomeSaysWhetherTheFolderWasArchived) {
  writeFile(core / "a.jpg", "a");
  fs::create_directories(archives);
  // The archive folder exists already, so the skip comes from the setting and not from a missing
  // folder.
  const StageOutcome switchedOff =
      archive(core.string(), archivePathConfig("NULL"), print);
  EXPECT_EQ(switchedOff.status, StageOutcome::Status::Skipped);
  EXPECT_EQ(switchedOff.message, kArchivingSwitchedOff);
  const StageOutcome archived =
      archive(core.string(), archivePathConfig(archives.string()), print);
  // The same core folder succeeds once a real folder is set; the skipped run before it leaves
  // nothing behind that gets in the way.
  EXPECT_EQ(archived.status, StageOutcome::Status::Succeeded);
  EXPECT_FALSE(archived.passedOn);
  EXPECT_TRUE(fs::exists(archives / "C12.zip"));
}

TEST_F(ArchiveStage, RootFolderHasNoNameToGiveAnArchive) {
  // A root has no last component, so there is nothing to call the ZIP. This is refused before
  // anything is printed.
  EXPECT_THROW(archive("/", archivePathConfig(archives.string()), print),
               ArchiveError);
  EXPECT_TRUE(lines.empty());
}

// Cases whose ArchivePath is taken relative to the working directory, which
// the test moves into its folder for the while.
struct WorkingDirectoryCase {
  std::string label;
  std::string archivePath;
  std::string line;                   // the one line printed
  // Relative to the test's temporary folder, which is the working directory during the run.
  std::string zipInWorkingDirectory;  // empty: nothing may be written
};

void PrintTo(const WorkingDirectoryCase& workingCase, std::ostream* out) {
  *out << workingCase.label;
}

class ArchivePathValues
    : public ArchiveStage,
      public ::testing::WithParamInterface<WorkingDirectoryCase> {};

TEST_P(ArchivePathValues, NullSwitchesOffAndOtherValuesAreFolders) {
  const WorkingDirectoryCase& workingCase = GetParam();
  writeFile(core / "a.jpg", "a");
  // One folder on a system whose names ignore case, two elsewhere.
  fs::create_directories(temp.path() / "null");
  // With a folder of that name present, a stage that took "NULL" for a path would succeed in
  // writing there, and the checks for empty folders below would catch it. Where names ignore case,
  // this call finds the folder from the line above, which is no error.
  fs::create_directories(temp.path() / "NULL");
  const std::vector<std::string> before = folderListing(temp.path());

  {
    // The block ends the stay in the temporary folder before the checks; they use full paths and
    // do not depend on it.
    const WorkingDirectory here(temp.path());
    archive(core.string(), archivePathConfig(workingCase.archivePath), print);
  }

  EXPECT_EQ(lines, std::vector<std::string>{workingCase.line});
  if (workingCase.zipInWorkingDirectory.empty()) {
    // Switched off, the stage may leave neither an archive nor a temporary file.
    EXPECT_EQ(folderListing(temp.path()), before);
    EXPECT_TRUE(fs::is_empty(temp.path() / "null"));
    EXPECT_TRUE(fs::is_empty(temp.path() / "NULL"));
  } else {
    expectArchiveHolds(temp.path() / workingCase.zipInWorkingDirectory,
                       {{"C12/a.jpg", "a"}});
  }
}

// "NULL" and "null" differ in case alone, and just the first switches archiving off. The empty
// value must give a bare "C12.zip": a separator in front would point to the root. The separator in
// the "null" row comes from the platform because the stage puts it in itself.
INSTANTIATE_TEST_SUITE_P(
    Values, ArchivePathValues,
    ::testing::Values(
        WorkingDirectoryCase{
            "NULL", "NULL",
            "WARNING: Folder not archived. See Archive option in "
            "config.ini file.",
            ""},
        WorkingDirectoryCase{"LowerCaseNull", "null",
                             "Zipping to: null" +
                                 std::string(1, platform::kPathSeparator) +
                                 "C12.zip",
                             "null/C12.zip"},
        WorkingDirectoryCase{"Empty", "", "Zipping to: C12.zip", "C12.zip"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
