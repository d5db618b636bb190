/*
 * Checks the lock file's text form, the file that a held lock leaves in its folder, and the
 * message shown for a lock of another host. The first tests go through lockFileText and
 * lockHolderOf without touching the disk. The third takes a real FolderLockFile in a temporary
 * folder and parses what it wrote, so it relies on the same parser.
 */
#include "common/lock_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/path_text.h"
#include "common/platform/process.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

TEST(LockFileText, ReadsBackWhatItWroteAndNothingCutShort) {
  const LockHolder holder{"lab-pc-7.example.org", 4242, 1798700000};
  const std::string text = lockFileText(holder);
  EXPECT_EQ(lockHolderOf(text), holder);
  // Tries each prefix, from the empty text to the one that lacks only the last line break, so even
  // that line break is required. The holder has no process start on purpose: a text with one, cut
  // after its "started" line, would be a complete text of the shorter form.
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_EQ(lockHolderOf(text.substr(0, length)), std::nullopt) << length;
  }
  EXPECT_EQ(lockHolderOf("pellmora lock\nhost h\nprocess 12x\nstarted 1\n"),
            std::nullopt);
}

TEST(LockFileText, CarriesTheStartOfTheProcessWhenKnown) {
  const LockHolder holder{"lab-pc-7", 4242, 1798700000, 133818624000000000};
  EXPECT_EQ(lockFileText(holder),
            "pellmora lock\nhost lab-pc-7\nprocess 4242\nstarted "
            "1798700000\nprocess-start 133818624000000000\n");
  EXPECT_EQ(lockHolderOf(lockFileText(holder)), holder);
  // Written without it by earlier versions.
  EXPECT_EQ(lockHolderOf("pellmora lock\nhost lab-pc-7\nprocess 4242\nstarted "
                         "1798700000\n"),
            (LockHolder{"lab-pc-7", 4242, 1798700000, std::nullopt}));
  // A process start that is there but malformed makes the whole text invalid; it is not treated as
  // absent.
  EXPECT_EQ(lockHolderOf("pellmora lock\nhost h\nprocess 1\nstarted "
                         "1\nprocess-start 9x\n"),
            std::nullopt);
}

TEST(FolderLockFile, NamesThisProcessAndWhenItStarted) {
  const TemporaryFolder folder;
  // The lock must stay in scope while its file is read below. The lambda drops the messages it is
  // given.
  const FolderLockFile lock(
      utf8Text(folder.path()), [](const std::string&) {}, false);
  std::ifstream file(folder.path() / kLockFileName, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  const std::optional<LockHolder> holder = lockHolderOf(text);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->process, platform::currentProcessId());
  EXPECT_EQ(holder->processStart,
            platform::processStartTime(platform::currentProcessId()));
  // The comparison above would also hold if both sides were empty, so this demands that a start
  // time was really found.
  EXPECT_TRUE(holder->processStart);
}

TEST(PlantedLockFile, OfAnotherHostNamesItsAgeAndTheWayOut) {
  // The age is 725 seconds, which the message gives as 12 whole minutes, dropping the 5 left over.
  const std::string message = lockedElsewhereMessage(
      "C1", "C1/.pellmora.lock", LockHolder{"lab-pc-7", 4242, 1798700000},
      12 * 60 + 5);
  EXPECT_EQ(message,
            "C1 is being stitched by process 4242 on host lab-pc-7 since "
            "2026-12-31 06:53:20 UTC (12 minutes ago; lock file "
            "C1/.pellmora.lock); when no run goes on there, give "
            "--force-unlock to take it over");
}

}  // namespace
}  // namespace pellmora
