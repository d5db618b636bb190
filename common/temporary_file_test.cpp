#include "common/temporary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeThrough(TemporaryFile& file, const std::string& text) {
  ASSERT_NO_THROW(file.write(text));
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
    EXPECT_TRUE(isTemporaryFileName(fs::path(file.path()).filename()));
    writeThrough(file, "complete");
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

// A process number that no process has: one that has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// `path` (made by temporaryPathFor) with `process` in place of this one's.
std::string withProcess(const std::string& path, pid_t process) {
  const std::string own = "." + std::to_string(::getpid()) + "-";
  std::string changed = path;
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
  EXPECT_EQ(removed, std::vector<std::string>{stale});
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& path : {live, otherHost, otherFile}) {
    EXPECT_TRUE(fs::exists(path)) << path;
  }
}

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
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"kept"});
}

TEST(TemporaryFile, ReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
  const TemporaryFolder folder;
  const std::string outside = folder / "outside.txt";
  std::ofstream(outside) << "precious";
  fs::create_symlink(outside, folder / "C12.tiff");
  TemporaryFile file(folder / "C12.tiff");
  writeThrough(file, "new");
  file.commit();
  EXPECT_EQ(contentOf(outside), "precious");
  EXPECT_FALSE(fs::is_symlink(folder / "C12.tiff"));
  EXPECT_EQ(contentOf(folder / "C12.tiff"), "new");
}

TEST(TemporaryFile, GetsThePermissionsOfANewFile) {
  const TemporaryFolder folder;
  const mode_t previous = ::umask(027);
  TemporaryFile file(folder / "C12.tiff");
  ::umask(previous);
  struct stat status {};
  ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(TemporaryFile, DroppedUncommittedLeavesNothing) {
  const TemporaryFolder folder;
  { TemporaryFile file(folder / "C12.tiff"); }
  EXPECT_TRUE(namesIn(folder).empty());
}

}  // namespace
}  // namespace pellmora
