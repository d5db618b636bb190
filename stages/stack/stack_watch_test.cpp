/*
 * Checks the listing and the comparison under the watch directly on a temporary folder, without
 * starting its thread.
 */
#include "stages/stack/stack_watch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

TEST(StackWatch, CountsTheImagesWrittenSinceItBegan) {
  const TemporaryFolder temporary;
  const fs::path core = temporary.path();
  std::ofstream(core / "old.jpg") << "x";
  std::ofstream(core / "rewritten.JPG") << "x";
  std::ofstream(core / "notes.txt") << "x";
  const ImageTimes before = imageTimes(core.string());
  EXPECT_EQ(before.size(), 2u);
  EXPECT_EQ(imagesWritten(before, before), 0);

  std::ofstream(core / "s1.jpg") << "x";
  std::ofstream(core / ".s2.jpg.part") << "x";  // hidden: not yet written
  std::ofstream(core / ".s2.jpg") << "x";
  fs::create_directory(core / "s3.jpg");
  // Setting the time outright makes the change visible however coarse the file system's clock is.
  fs::last_write_time(core / "rewritten.JPG",
                      before.at("rewritten.JPG") + std::chrono::seconds(5));
  // The two are s1.jpg and rewritten.JPG; old.jpg keeps its time, .s2.jpg is hidden and s3.jpg is
  // a folder.
  EXPECT_EQ(imagesWritten(before, imageTimes(core.string())), 2);
  EXPECT_TRUE(imageTimes((core / "gone").string()).empty());
}

}  // namespace
}  // namespace pellmora
