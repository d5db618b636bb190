// A FIFO among the images, which Windows does not have.
#include "stitcher/image_prefetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

TEST(ImagePrefetch, RefusesSpecialFilesSayingWhy) {
  const TemporaryFolder dir;
  std::vector<std::string> paths = testing::writeImages(
      dir, {testing::renderTexture(cv::Size(200, 120), 20),
            testing::renderTexture(cv::Size(200, 120), 21)});
  // The FIFO goes between the two images, so index 2 is the second real image and shows that a
  // refused entry does not stop the ones after it.
  paths.insert(paths.begin() + 1, dir / "fifo.jpg");
  ASSERT_EQ(::mkfifo(paths[1].c_str(), 0600), 0);
  ImagePrefetch prefetch(paths, false);
  EXPECT_FALSE(prefetch.take(0).image.empty());
  // No process opens the FIFO for writing, so a plain blocking open for reading would hang here.
  const PreparedImage fifo = prefetch.take(1);
  EXPECT_TRUE(fifo.image.empty());
  EXPECT_EQ(fifo.problem, "cannot read " + paths[1] + ": not a regular file");
  EXPECT_FALSE(prefetch.take(2).image.empty());
}

}  // namespace
}  // namespace pellmora
