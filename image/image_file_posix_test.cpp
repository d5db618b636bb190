// FIFOs, links to devices and the data limit, which Windows does not have.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/platform/memory_limit.h"
#include "image/image_file.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

constexpr std::uint64_t kGB = 1'000'000'000;

// A FIFO or a device is not waited on: it gives nothing, saying why.
TEST(UnreadableFile, SpecialFilesGiveNothingWithoutWaitingAndSayWhy) {
  const TemporaryFolder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  // The link itself is followed: its target decides that this is no regular file. The device never
  // ends, so reading it to its end would not return.
  std::filesystem::create_symlink("/dev/zero", dir / "device.jpg");
  for (const char* name : {"fifo.jpg", "device.jpg"}) {
    const std::string path = dir / name;
    EXPECT_TRUE(readImage(path, false).empty()) << name;
    try {
      // This call already throws for both names, so the two calls after it run only if a special
      // file was accepted.
      const EncodedImage file = readEncodedImage(path);
      EXPECT_TRUE(decodeImage(file, false).empty()) << name;
      loadImage(path, false, UINT64_MAX);
      ADD_FAILURE() << "loaded " << name;
    } catch (const UnreadableImage& error) {
      EXPECT_EQ(error.what(), "cannot read " + path + ": not a regular file");
    }
  }
}

TEST(MemoryLimit, FollowsTheDataLimit) {
  EXPECT_GT(platform::processMemoryLimit(), 0u);
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's reserved memory counts against the limit";
#endif
  // The limit is lowered in a child process, so the tests that run later in this one keep their
  // memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{3 * kGB, RLIM_INFINITY};
    const bool lowered = setrlimit(RLIMIT_DATA, &limit) == 0;
    // The exit status carries the verdict to the parent, 0 for success. _exit skips the exit
    // handlers and stream buffers inherited from the parent.
    _exit(lowered && platform::processMemoryLimit() <= 3 * kGB ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so WIFEXITED is asked first and such an end
  // fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace pellmora
