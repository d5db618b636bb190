// The engine against the straightforward one on generated cores: identical
// log lines and identical pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <tuple>

#include "stitcher/reference_engine_test.h"
#include "stitcher/stitcher.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

const cv::Size kFrame(400, 300);  // strip width 140

// One generated core. Positions in blank and unreadable count from 0 and must be below frames,
// since they index the frame and path lists directly.
struct OracleCase {
  const char* label;
  unsigned seed;
  int frames;
  int drift;       // largest vertical step in rows, either way
  int upwardBias;  // rows added to every vertical step
  bool mask;
  bool vertical;
  cv::Size scale;          // no scale image when empty; {-1, -1}: unreadable
  std::vector<int> blank;  // positions of featureless images
  std::vector<int> unreadable;  // positions of files that are no images
};
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.label; }

// Each case runs with both matchers; the two may stitch differently, but each
// engine must agree with the reference that uses the same matcher.
class EngineAgainstReference
    : public ::testing::TestWithParam<std::tuple<OracleCase, Matcher>> {};

// Lays frames along a random path, cuts them from one texture that covers the path, spoils the
// chosen ones and writes them to disk. The reference engine and the Stitcher then run on the same
// files with the same settings, and their logs and composites must match exactly.
TEST_P(EngineAgainstReference, GivesIdenticalLogsAndPixels) {
  const auto& [c, matcher] = GetParam();
  cv::RNG rng(c.seed);
  std::vector<testing::FramePosition> at;
  int column = 0, row = 0, lowest = 0;
  // The position is stored before the step, so frame 0 sits at {0, 0} and the step after the last
  // frame goes unused. Columns advance by 236 to 284, so neighbours share 164 to 116 columns.
  for (int i = 0; i < c.frames; ++i) {
    at.push_back({column, row});
    lowest = std::min(lowest, row);
    // Random horizontal offsets of up to ±24 columns around the nominal
    // overlap, random vertical steps.
    column += kFrame.width - 140 + rng.uniform(-24, 25);
    // The upper bound of uniform is exclusive, hence the + 1. With drift 4 and upwardBias -14 each
    // step is -18 to -10 rows.
    row += rng.uniform(-c.drift, c.drift + 1) + c.upwardBias;
  }
  int width = 0, height = 0;
  for (auto& p : at) {
    // Moves the topmost frame to row 0, as a climbing core has negative rows that no texture could
    // supply. With a lowest of -60, rows 0 and -60 become 60 and 0.
    p.row -= lowest;
    width = std::max(width, p.column + kFrame.width);
    height = std::max(height, p.row + kFrame.height);
  }
  const cv::Mat texture =
      testing::renderTexture(cv::Size(width, height), c.seed);
  std::vector<cv::Mat> frames = testing::cutFrames(texture, kFrame, at);
  for (int i : c.blank) frames[i].setTo(cv::Scalar::all(90));
  // A clockwise turn brings the left edge to the top, so a core that ran left to right now runs
  // top to bottom. It comes after cutting, so the layout above needs no vertical variant.
  if (c.vertical) {
    for (cv::Mat& frame : frames)
      cv::rotate(frame, frame, cv::ROTATE_90_CLOCKWISE);
  }
  TemporaryFolder dir;
  std::vector<std::string> paths = testing::writeImages(dir, frames);
  // Overwrites the file only after all images are written, so the path stays in the list and
  // exists but cannot be decoded.
  for (int i : c.unreadable) std::ofstream(paths[i]) << "no image";
  std::string scalePath;
  // Size::empty() is also true for {-1, -1}, so the negative width is told apart in the else
  // branch. A plain {} reaches neither branch and leaves scalePath empty, meaning no scale image.
  if (!c.scale.empty()) {
    scalePath = dir / "scale.png";
    cv::Mat scale(c.scale, CV_8UC3);
    // These pixels do not come from the case's seed, which does no harm as both engines read the
    // same file.
    cv::randu(scale, 0, 256);
    cv::imwrite(scalePath, scale);
  } else if (c.scale.width < 0) {
    scalePath = dir / "scale.png";
    std::ofstream(scalePath) << "no image";
  }

  const std::string out = dir / "core.tiff";
  const testing::ReferenceRun expected = testing::ReferenceEngine(matcher).run(
      paths, out, c.mask, scalePath, c.vertical);
  std::vector<std::string> printed;
  // The callback holds printed by reference, so printed has to be declared before the stitcher and
  // outlive it.
  Stitcher stitcher([&](const std::string& line) { printed.push_back(line); },
                    {.matcher = matcher});
  const BatchResult result = stitcher.stitchFileList(
      paths, out, dir / "core_log.txt", {}, c.mask, scalePath, c.vertical);

  // Compares the number, order and text of the lines. The log file is held to the same list, so
  // printing and writing cannot drift apart.
  EXPECT_EQ(printed, expected.log);
  EXPECT_EQ(testing::readLines(dir / "core_log.txt"), expected.log);
  ASSERT_EQ(result.outputWritten, !expected.composite.empty());
  if (!expected.composite.empty()) {
    // Reading the file back puts the writing of the output under test too, not just the composite
    // in memory.
    EXPECT_TRUE(testing::sameImage(cv::imread(out), expected.composite));
  } else {
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Ten cases with two matchers each make 20 tests. The scale images of 420 and 120 rows lie on
// either side of the 300 rows of a frame.
INSTANTIATE_TEST_SUITE_P(
    GeneratedCores, EngineAgainstReference,
    ::testing::Combine(
        ::testing::Values(
            OracleCase{
                "random_offsets_masked", 21, 7, 10, 0, true, false, {}, {}, {}},
            OracleCase{"random_offsets_unmasked",
                       22,
                       7,
                       10,
                       0,
                       false,
                       false,
                       {},
                       {},
                       {}},
            OracleCase{"climbing_core", 23, 7, 4, -14, true, false, {}, {}, {}},
            OracleCase{"sinking_core", 24, 6, 4, 14, false, false, {}, {}, {}},
            OracleCase{"failed_pairs", 25, 8, 8, 0, true, false, {}, {3}, {5}},
            OracleCase{
                "failed_first_pair", 26, 4, 8, 0, false, false, {}, {}, {0}},
            OracleCase{"tall_scale_image",
                       27,
                       5,
                       8,
                       0,
                       true,
                       false,
                       {50, 420},
                       {},
                       {}},
            OracleCase{"short_scale_image",
                       28,
                       5,
                       8,
                       0,
                       false,
                       false,
                       {50, 120},
                       {},
                       {}},
            OracleCase{"unreadable_scale_image",
                       29,
                       4,
                       8,
                       0,
                       false,
                       false,
                       {-1, -1},
                       {},
                       {}},
            OracleCase{"vertical_core_with_scale",
                       30,
                       5,
                       8,
                       0,
                       true,
                       true,
                       {40, 90},
                       {},
                       {}}),
        ::testing::Values(Matcher::Flann, Matcher::BruteForce)),
    [](const auto& info) {
      // Test names must be unique within the suite, and each label occurs once per matcher, so the
      // matcher's name is appended.
      return std::string(std::get<0>(info.param).label) +
             testing::matcherName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace pellmora
