// A process that has ended, by fork; links, which Windows makes only with a
// privilege; the permission bits and the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temporary_file.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// A process number that no process has: one that has ended.
pid_t endedProcess() {
  // fork returns twice: 0 in the child, which ends at once, and the child's number in the parent,
  // which goes on to wait for it.
  const pid_t child = fork();
  // _exit leaves without running exit handlers or flushing the stdio buffers inherited from the
  // test program, so no test output appears twice.
  if (child == 0) _exit(0);
  int status = 0;
  // Until the child is waited for, its number still belongs to a zombie and counts as an existing
  // process.
  waitpid(child, &status, 0);
  return child;
}

// `path` (made by temporaryPathFor) with `process` in place of this one's.
std::string withProcess(const std::string& path, pid_t process) {
  // The dot and the dash fence the number in, so process 471 is not found inside ".4711-".
  const std::string own = "." + std::to_string(::getpid()) + "-";
  std::string changed = path;
  // The last match is the one that temporaryPathFor added; the same text earlier, in the folder or
  // the destination name, stays as it is.
  changed.replace(changed.rfind(own), own.size(),
                  "." + std::to_string(process) + "-");
  return changed;
}

TEST(TemporaryFile, StaleFilesOfEndedProcessesAreRemovedOthersKept) {
  const TemporaryFolder folder;
  const std::string destination = folder / "C12.tiff";
  const std::string stale =
      withProcess(temporaryPathFor(destination), endedProcess());
  const std::string live = temporaryPathFor(destination);
  const std::string otherHost =
      folder / ".C12.tiff.ffffffff.1-0.tmp";  // process 1 runs anywhere
  const std::string otherFile =
      withProcess(temporaryPathFor(folder / "C13.tiff"), endedProcess());
  for (const std::string& path : {stale, live, otherHost, otherFile}) {
    std::ofstream(path) << "x";
  }
  std::vector<std::string> removed;
  removeStaleTemporaries(
      folder.path().string(), "C12.tiff",
      [&](const std::string& path) { removed.push_back(path); });
  // Comparing the whole list also checks that the callback gets the full path, once, and nothing
  // for the three kept files.
  EXPECT_EQ(removed, std::vector<std::string>{stale});
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& path : {live, otherHost, otherFile}) {
    EXPECT_TRUE(fs::exists(path)) << path;
  }
}

TEST(TemporaryFile, ReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
  const TemporaryFolder folder;
  const std::string outside = folder / "outside.txt";
  std::ofstream(outside) << "precious";
  fs::create_symlink(outside, folder / "C12.tiff");
  TemporaryFile file(folder / "C12.tiff");
  file.write("new");
  file.commit();
  // The rename in commit acts on the folder's entry, so the link goes and the file it pointed to
  // keeps its text.
  EXPECT_EQ(contentOf(outside), "precious");
  EXPECT_FALSE(fs::is_symlink(folder / "C12.tiff"));
  EXPECT_EQ(contentOf(folder / "C12.tiff"), "new");
}

TEST(TemporaryFile, GetsThePermissionsOfANewFile) {
  const TemporaryFolder folder;
  // The umask belongs to the whole process, so it is put back as soon as the file is created. 0666
  // less 027 leaves 0640.
  const mode_t previous = ::umask(027);
  TemporaryFile file(folder / "C12.tiff");
  ::umask(previous);
  struct stat status {};
  ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
  // st_mode also carries the file type; the mask keeps the permission bits alone.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace pellmora
