// A file size limit, which Windows does not have, makes the write fail.
#include "stitcher/output_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

#include "testing/file_size_limit.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class OutputImageTiff : public ::testing::TestWithParam<const char*> {};

// The engine's output write goes through the TIFF writer for every extension
// cv::imwrite takes as TIFF: a failed write keeps the older file.
TEST_P(OutputImageTiff, FailedWriteKeepsTheOlderFile) {
  const TemporaryFolder folder;
  const std::string path = folder / (std::string("core") + GetParam());
  std::ofstream(path, std::ios::binary) << "an older stitch";
  cv::Mat noise(300, 200, CV_8UC3);  // about 200 KB as TIFF
  cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
  try {
    FileSizeLimit limit(64 * 1024);
    writeOutputImage(path, noise);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Error writing " + path + ": File too large");
  }
  EXPECT_EQ(fileBytes(path), "an older stitch");
}

INSTANTIATE_TEST_SUITE_P(Extensions, OutputImageTiff,
                         ::testing::Values(".tiff", ".tif", ".TIF"));

}  // namespace
}  // namespace pellmora
