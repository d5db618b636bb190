// A FIFO among the exposures, which Windows does not have.
#include "stages/scan/problem_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

// Refused before anything waits for a writer, naming the file.
TEST(RefusedImage, AFifoFailsSayingWhy) {
  TemporaryFolder root;
  const std::string folder = root / "S1";
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/IMG_2.jpg";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  try {
    Processor{folder, 1'000'000'000}("IMG_2.jpg");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(failure.what(),
              "cannot read " + path + ": not a regular file");
  }
}

}  // namespace
}  // namespace pellmora
