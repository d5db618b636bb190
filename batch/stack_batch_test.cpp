// End to end: pellmora-batch --stack on a generated core of stack folders,
// with the test stacking program standing in for the outside one, and with
// the shipped sample configuration and its stacking program. The exposures
// of each position are each sharp in one band only, so the stitched core is
// as sharp as the original only if the stacking merged them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/platform/system.h"
#include "testing/child_process.h"
#include "testing/environment.h"
#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// The command line of a program with no arguments yet, quoted as the
// system's command lines quote.
const std::string kQuotedStacker = platform::kWindows
                                       ? "\"" PELLMORA_TEST_STACKER "\""
                                       : "'" PELLMORA_TEST_STACKER "'";

constexpr int kWidth = 400;  // 400 × 0.35 × 0.5 is exact, so seams fall true
constexpr int kHeight = 240;
constexpr int kStep = 250;
constexpr int kPositions = 3;
constexpr int kExposures = 3;

cv::Mat texturedCore() {
  cv::RNG rng(7);
  cv::Mat core(kHeight, kStep * (kPositions - 1) + kWidth, CV_8UC3);
  rng.fill(core, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(core, core, {0, 0}, 1.2);
  for (int i = 0; i < 600; ++i) {
    const cv::Point centre(rng.uniform(0, core.cols),
                           rng.uniform(0, core.rows));
    cv::circle(core, centre, rng.uniform(2, 10),
               cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256),
                          rng.uniform(0, 256)),
               cv::FILLED);
  }
  return core;
}

cv::Mat blurred(const cv::Mat& image) {
  cv::Mat result;
  cv::GaussianBlur(image, result, {0, 0}, 4);
  return result;
}

// Exposure `k` of a tile: sharp in the k-th horizontal band, blurred elsewhere.
cv::Mat exposure(const cv::Mat& tile, int k) {
  cv::Mat result = blurred(tile);
  const cv::Range band(k * kHeight / kExposures,
                       (k + 1) * kHeight / kExposures);
  tile.rowRange(band).copyTo(result.rowRange(band));
  return result;
}

// Mean absolute Laplacian of the grey image: high where detail is sharp.
double sharpness(const cv::Mat& image) {
  cv::Mat grey, laplacian;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  cv::Laplacian(grey, laplacian, CV_32F);
  return cv::mean(cv::abs(laplacian))[0];
}

// Writes a core folder of stack folders of `original` at `core`.
void writeStackCore(const cv::Mat& original, const fs::path& core) {
  for (int position = 0; position < kPositions; ++position) {
    const fs::path stackFolder = core / ("pos " + std::to_string(position));
    fs::create_directories(stackFolder);
    const cv::Mat tile =
        original(cv::Rect(position * kStep, 0, kWidth, kHeight));
    for (int k = 0; k < kExposures; ++k) {
      ASSERT_TRUE(cv::imwrite(
          (stackFolder / ("e" + std::to_string(k) + ".jpg")).string(),
          exposure(tile, k), {cv::IMWRITE_JPEG_QUALITY, 98}));
    }
  }
}

void expectStitchedSharp(const cv::Mat& original, const fs::path& tiff) {
  const cv::Mat stitched = cv::imread(tiff.string());
  // The engine places each image to within a few columns of its true place.
  EXPECT_EQ(stitched.rows, original.rows);
  EXPECT_NEAR(stitched.cols, original.cols, 2 * kPositions);
  // A single exposure per position would leave two thirds of it blurred.
  EXPECT_GT(sharpness(stitched), 0.8 * sharpness(original));
}

TEST(StackBatch, StacksThenStitchesACoreOfStackFolders) {
  const TemporaryFolder folder;
  // Windows takes no quotes in a file name.
  const std::string name =
      platform::kWindows ? "Core 'A' & B" : "Core \"A\" & B";
  const fs::path core = folder.path() / name;
  const cv::Mat original = texturedCore();
  writeStackCore(original, core);
  std::ofstream(folder / "config.ini")
      << "[Processing]\nCoreCount = 1\n[Zerene]\n"
         "TemplateFile = " PELLMORA_SAMPLE_TEMPLATE
         "\nLaunchPath = "
      << kQuotedStacker << " {{script}}\n";

  const ProcessResult run = runProcess(
      {PELLMORA_BATCH_EXECUTABLE, "--stack", core.string()}, folder.path());
  ASSERT_EQ(run.status, 0) << run.output;

  EXPECT_TRUE(fs::exists(core / "stack.xml"));
  expectStitchedSharp(original, core / (name + ".tiff"));
}

// A first run where only the shipped sample configuration and template lie,
// with pellmora-stack on PATH as the run script and an install put it.
TEST(StackBatch, TheSampleConfigurationStacksWithTheShippedStacker) {
  const TemporaryFolder folder;
  const fs::path core = folder.path() / "C1";
  const cv::Mat original = texturedCore();
  writeStackCore(original, core);
  fs::copy_file(PELLMORA_SAMPLE_CONFIG, folder.path() / "config.sample.ini");
  fs::copy_file(PELLMORA_SAMPLE_TEMPLATE, folder.path() / "stack_template.xml");
  const EnvironmentVariable path(
      "PATH", fs::path(PELLMORA_STACK_EXECUTABLE).parent_path().string() +
                  (platform::kWindows ? ";" : ":") +
                  environmentValue("PATH").value_or(""));

  const ProcessResult run = runProcess(
      {PELLMORA_BATCH_EXECUTABLE, "--stack", core.string()}, folder.path());
  ASSERT_EQ(run.status, 0) << run.output;

  for (int position = 0; position < kPositions; ++position) {
    EXPECT_TRUE(
        fs::exists(core / ("pos " + std::to_string(position) + ".jpg")));
  }
  expectStitchedSharp(original, core / "C1.tiff");
}

}  // namespace
}  // namespace pellmora
