// A file size limit and permission bits, which Windows does not have.
#include "stitcher/tiff/tiff_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "stitcher/tiff/tiff_test_support.h"
#include "testing/file_content.h"
#include "testing/file_size_limit.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Content;
using testing::entryNames;
using testing::makeImage;

// Root writes even into read-only folders.
TEST(TiffWriter, ReadOnlyFolderThrowsNamingPathAndReasonLeavingNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "run as root";
  TemporaryFolder folder;
  fs::create_directory(folder / "locked");
  // Mode 0555 lets the folder be entered and listed but not written to, so no file can be created
  // in it.
  fs::permissions(folder / "locked", fs::perms(0555));
  testing::expectWriteFailure(folder, folder / "locked/out.tiff",
                              makeImage(20, 30, Content::Noise),
                              "Permission denied");
}

TEST(TiffWriter, FailingMidWriteKeepsTheOlderFile) {
  TemporaryFolder folder;
  const std::string path = folder / "core.tiff";
  std::ofstream(path, std::ios::binary) << "an older stitch";
  // 300 * 200 * 3 gives 180,000 bytes of samples, which LZW cannot shrink when they are random, so
  // the output passes the limit of 65,536 bytes partway through.
  const cv::Mat noise = makeImage(300, 200, Content::Noise);  // about 200 KB
  try {
    FileSizeLimit limit(64 * 1024);
    writeTiff(path, noise, {.threads = 4});
    FAIL() << "no exception";
  } catch (const TiffWriteError& error) {
    EXPECT_THAT(error.what(), HasSubstr(path));
    // The whole reason is compared, not a part of it: it must be the bare system text, with no
    // libtiff message around it.
    EXPECT_EQ(error.reason(), "File too large");
  }
  // The old content shows that path was not written to; the single entry shows that the unfinished
  // file was removed.
  EXPECT_EQ(contentOf(path), "an older stitch");
  EXPECT_EQ(entryNames(folder), std::set<std::string>{"core.tiff"});
}

}  // namespace
}  // namespace pellmora
