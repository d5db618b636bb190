/*
 * Runs the stitcher on overlapping frames cut from one rendered texture, so the true offset of
 * each pair is known beforehand. In the batch tests the frames are written to a temporary folder,
 * runBatch stitches the files, and a RunRecord holds the result, the log, the printed lines and
 * the progress for checking. followOffsets turns the reported offsets into the layout they imply,
 * and expectFramesInPlace compares the output with that layout pixel by pixel. The other tests
 * cover failed pairs, scale images, rotated cores, unwritable files and refused options.
 */
#include "stitcher/stitcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tuple>

#include "stitcher/number_format.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

using testing::FramePosition;

// Several expected numbers below are written out for this frame size: 84 in followOffsets, 168 and
// 480 in the overlap check, 312 in LogOrder and 802 x 320 in the longest-name test. A change of
// size has to be carried through to them.
const cv::Size kFrame(480, 320);  // strip width 168, 84 columns left out

// A textured core and frames cut from it: frame i+1 starts `step` columns
// after frame i, so the true x_offset of a plain pair is step − (480 − 168).
struct SyntheticCore {
  explicit SyntheticCore(std::vector<FramePosition> at, unsigned seed = 7)
      : positions(std::move(at)) {
    int width = 0, height = 0;
    // The texture is just large enough for the furthest frame in each direction. For driftingCore
    // that is 1254 + 480 = 1734 columns and 24 + 320 = 344 rows. The loop reads the member because
    // `at` has already been moved from.
    for (const FramePosition& p : positions) {
      width = std::max(width, p.column + kFrame.width);
      height = std::max(height, p.row + kFrame.height);
    }
    texture = testing::renderTexture(cv::Size(width, height), seed);
    frames = testing::cutFrames(texture, kFrame, positions);
  }
  std::vector<FramePosition> positions;
  cv::Mat texture;
  std::vector<cv::Mat> frames;
};

// The column steps are 322, 304, 316 and 312, which give x offsets of 10, -8, 4 and 0 against the
// nominal step of 312. The rows go both down and up, so the run also meets a negative y offset,
// where the composite has to grow at the top.
std::vector<FramePosition> driftingCore() {
  return {{0, 20}, {322, 24}, {626, 18}, {942, 22}, {1254, 20}};
}

// What one run left behind.
struct RunRecord {
  BatchResult result;
  std::vector<std::string> log;
  // Lines handed to the print function. The tests expect them to equal the log file line for line.
  std::vector<std::string> printed;
  // Progress values in the order the callback received them. A failed pair adds none, so a gap
  // here marks a failure.
  std::vector<int> progress;
  // What the pair reports told: pairs done, of how many, stitched or not.
  std::vector<std::tuple<int, int, bool>> pairsDone;
};

// Stitches `images` once and gathers all that can be observed from outside. Tests that don't name
// a matcher get the platform's own.
RunRecord runBatch(const std::vector<std::string>& images,
                   const std::string& out, const std::string& log,
                   bool mask = false, const std::string& scale = "",
                   bool vertical = false, Matcher matcher = platformMatcher()) {
  RunRecord run;
  Stitcher stitcher(
      [&run](const std::string& line) { run.printed.push_back(line); },
      {.enableMask = mask,
       .scaleImage = scale,
       .verticalCore = vertical,
       .matcher = matcher});
  // Registered before the run starts, so that the first pair's report is caught as well.
  stitcher.reportPairsTo(
      [&run](int pairsDone, int pairs, const PairResult& pair) {
        run.pairsDone.emplace_back(pairsDone, pairs, pair.stitched);
      });
  run.result = stitcher.stitchFileList(images, out, log,
                                       [&run](int status, int progress) {
                                         // Checked on each call, so any test using runBatch also
                                         // fails if a progress report comes with another status.
                                         EXPECT_EQ(status, 1);
                                         run.progress.push_back(progress);
                                       });
  // Read back from disk after the run, so the tests see what reached the file and not what was
  // meant for it.
  run.log = testing::readLines(log);
  return run;
}

TEST(CalculateOffset, FindsTheOffsetsAndWritesFiveLines) {
  const SyntheticCore core({{0, 20}, {322, 24}});
  std::vector<std::string> lines;
  Stitcher stitcher([&lines](const std::string& l) { lines.push_back(l); });
  const OffsetPair offsets =
      stitcher.calculate_offset(core.frames[0], core.frames[1], false);
  // Frame 1 starts 322 columns and 4 rows after frame 0, so x is 322 - 312 = 10 and y is 24 - 20 =
  // 4. The estimate comes from matched features, hence the tolerance of 2.
  EXPECT_NEAR(offsets.x_offset, 10.0, 2.0);
  EXPECT_NEAR(offsets.y_offset, 4.0, 2.0);
  // Measuring a pair on its own leaves maxOffset untouched, even though y_offset is about 4 here.
  EXPECT_EQ(stitcher.maxOffset, 0.0);
  // The texts are built from the returned offsets, so the lines must show exactly the values the
  // caller gets, in the same decimal form.
  const std::vector<std::string> expected = {
      "\t- Finding keypoints and descriptors for image 1",
      "\t- Finding keypoints and descriptors for image 2",
      "\t- Finding matches",
      "\t- X Offset found: " + shortestDecimal(offsets.x_offset) + " px",
      "\t- Y Offset found: " + shortestDecimal(offsets.y_offset) + " px"};
  EXPECT_EQ(lines, expected);
  // A whole x offset still keeps its decimal, as in "10.0 px".
  EXPECT_NE(lines[3].find(".0 px"), std::string::npos);
}

TEST(CalculateOffset, FailuresStopAfterTheLinesWrittenSoFar) {
  const SyntheticCore core({{0, 0}, {322, 0}});
  std::vector<std::string> lines;
  Stitcher stitcher([&lines](const std::string& l) { lines.push_back(l); });
  // A second image of two columns gives no strip at all: no line.
  EXPECT_THROW(stitcher.calculate_offset(core.frames[0],
                                         core.frames[1].colRange(0, 2), false),
               PairFailure);
  EXPECT_TRUE(lines.empty());
  // A featureless second image: the three search lines, then the failure.
  const cv::Mat blank(kFrame, CV_8UC3, cv::Scalar(90, 90, 90));
  EXPECT_THROW(stitcher.calculate_offset(core.frames[0], blank, true),
               PairFailure);
  // Both searches and the matching are announced before the lack of features ends the pair, so no
  // offset line follows.
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "\t- Finding matches");
}

// Follows where each frame lands, from the offsets the run reports, and
// checks them against the truth; returns the columns each frame owns.
struct Layout {
  std::vector<int> left;  // output column of each frame's left edge
  std::vector<int> top;   // output row of each frame's top edge
  std::vector<int> seam;  // first output column each frame owns
  cv::Size size;
};

// Replays the placement arithmetic on the reported offsets instead of the true ones, because an
// estimate may be up to 2 pixels off and the output has to agree with what was reported. It starts
// with frame 0 alone at the top left and adds one frame per pair.
Layout followOffsets(const SyntheticCore& core, const BatchResult& result) {
  Layout layout{{0}, {0}, {0}, kFrame};
  const int k = stripWidth(kFrame.width);
  const int partial = 84;
  double maxOffset = 0;
  for (size_t i = 0; i + 1 < core.frames.size(); ++i) {
    const OffsetPair found = result.pairs.at(i).offsets.value();
    const FramePosition a = core.positions[i], b = core.positions[i + 1];
    // Measured from where the previous frame landed, not from its ideal place, so an error in one
    // pair doesn't count against the next. For the first drifting pair this is 0 + 322 - (480 -
    // 168) = 10.
    const double trueX =
        layout.left.back() + (b.column - a.column) - (layout.size.width - k);
    // top.back() already includes the shifts made for earlier negative offsets, so this is
    // relative to the composite as it stood before this pair.
    const double trueY = layout.top.back() + (b.row - a.row);
    EXPECT_NEAR(found.x_offset, trueX, 2.0) << "pair " << i;
    EXPECT_NEAR(found.y_offset, trueY, 2.0) << "pair " << i;
    // The new frame takes over 84 columns before the composite's right edge, moved by the offset,
    // and any fraction is dropped. With width 480 and offset 10 the seam is 406, the frame's left
    // edge 406 - 84 = 322 and the new width 406 + 396 = 802.
    const int seam =
        static_cast<int>(layout.size.width - 84.0 + found.x_offset);
    maxOffset = std::max(maxOffset, found.y_offset);
    int top = static_cast<int>(found.y_offset);
    // A frame that would start above the composite pushes all earlier frames down instead and
    // takes row 0 itself. In driftingCore, true offsets of 4 and then -2 turn the tops {0, 4} into
    // {2, 6, 0}, and maxOffset grows from 4 to 6, so the height becomes 326. The shift must come
    // before the new top is appended, or the new frame would move too.
    if (found.y_offset < 0) {
      const int t = static_cast<int>(-found.y_offset);
      for (int& row : layout.top) row += t;
      maxOffset += t;
      top = 0;
    }
    layout.left.push_back(seam - partial);
    layout.top.push_back(top);
    layout.seam.push_back(seam);
    layout.size = cv::Size(seam + kFrame.width - partial,
                           kFrame.height + static_cast<int>(maxOffset));
  }
  return layout;
}

// Every output column belongs to one frame, shifted by whole rows, with
// black above and below it.
void expectFramesInPlace(const cv::Mat& output, const SyntheticCore& core,
                         const Layout& layout) {
  // Fatal, because the ranges below are cut from the output using the layout's numbers and would
  // not fit an image of another size.
  ASSERT_EQ(output.size(), layout.size);
  for (size_t i = 0; i < core.frames.size(); ++i) {
    const int begin = layout.seam[i];
    const int end =
        i + 1 < core.frames.size() ? layout.seam[i + 1] : output.cols;
    const cv::Range columns(begin, end);
    const cv::Range rows(layout.top[i], layout.top[i] + kFrame.height);
    // The same columns seen from the frame's own left edge. Frames after the first begin at their
    // column 84, since seam and left differ by that much; frame 0 begins at column 0.
    const cv::Mat expected =
        core.frames[i].colRange(begin - layout.left[i], end - layout.left[i]);
    EXPECT_TRUE(testing::sameImage(output(rows, columns), expected))
        << "frame " << i;
    EXPECT_TRUE(testing::allBlack(output(cv::Range(0, rows.start), columns)));
    EXPECT_TRUE(
        testing::allBlack(output(cv::Range(rows.end, output.rows), columns)));
  }
}

// With each matcher.
class EndToEnd : public ::testing::TestWithParam<std::tuple<bool, Matcher>> {};

TEST_P(EndToEnd, StitchesADriftingCoreWithEveryPairWithinTwoPixels) {
  const auto [mask, matcher] = GetParam();
  const SyntheticCore core(driftingCore());
  TemporaryFolder dir;
  const auto paths = testing::writeImages(dir, core.frames);
  const RunRecord run = runBatch(paths, dir / "core.tiff", dir / "core_log.txt",
                                 mask, "", false, matcher);

  ASSERT_EQ(run.result.pairs.size(), 4u);
  for (const PairResult& pair : run.result.pairs) {
    EXPECT_TRUE(pair.stitched) << pair.failure;
  }
  EXPECT_TRUE(run.result.outputWritten);
  // Five images give steps of 100 / 5 = 20. The last pair reports 60 and the closing 100 comes
  // once the run ends.
  EXPECT_EQ(run.progress, (std::vector<int>{0, 20, 40, 60, 100}));

  // The whole log is compared, so a line added, dropped or moved anywhere in a run breaks this
  // test.
  std::vector<std::string> expected = {
      "Beginning batch processing for: " + dir / "core.tiff",
      std::string("Masking is: ") + (mask ? "True" : "False")};
  for (size_t i = 0; i < 4; ++i) {
    const OffsetPair o = run.result.pairs[i].offsets.value();
    expected.push_back("Stitching Image " + paths[i] + " and " + paths[i + 1]);
    expected.push_back("\t- Finding keypoints and descriptors for image 1");
    expected.push_back("\t- Finding keypoints and descriptors for image 2");
    expected.push_back("\t- Finding matches");
    expected.push_back("\t- X Offset found: " + shortestDecimal(o.x_offset) +
                       " px");
    expected.push_back("\t- Y Offset found: " + shortestDecimal(o.y_offset) +
                       " px");
  }
  EXPECT_EQ(run.log, expected);
  EXPECT_EQ(run.printed, expected);

  const Layout layout = followOffsets(core, run.result);
  const cv::Mat output = cv::imread(dir / "core.tiff", cv::IMREAD_COLOR);
  expectFramesInPlace(output, core, layout);

  // The run reports where each frame went, and how well each pair matched.
  ASSERT_EQ(run.result.placements.size(), core.frames.size());
  for (size_t i = 0; i < core.frames.size(); ++i) {
    const ImagePlacement& placed = run.result.placements[i];
    EXPECT_EQ(placed.path, paths[i]);
    EXPECT_EQ(placed.x, layout.left[i]) << "frame " << i;
    EXPECT_EQ(placed.y, layout.top[i]) << "frame " << i;
    EXPECT_EQ(placed.visibleX, layout.seam[i]) << "frame " << i;
    EXPECT_EQ(placed.size, kFrame);
  }
  for (const PairResult& pair : run.result.pairs) {
    const PairQuality q = pair.quality.value();
    // Only the first image's keypoints have to be at least as many as the good matches; no such
    // bound is set for the second image.
    EXPECT_GE(q.keypoints1, q.goodMatches);
    EXPECT_GE(q.keypoints2, 1);
    EXPECT_GE(q.goodMatches, 20);
    EXPECT_LT(q.spreadX.value(), 1.0);
    EXPECT_LT(q.spreadY.value(), 1.0);
    // An offset of 10 leaves 168 - 10 = 158 shared columns, the same as 480 - 322, and so a
    // fraction of 158 / 480, about 0.33.
    EXPECT_DOUBLE_EQ(q.overlapFraction.value(),
                     (168 - pair.offsets->x_offset) / 480);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Masking, EndToEnd,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(Matcher::Flann, Matcher::BruteForce)),
    [](const auto& info) {
      return (std::get<0>(info.param) ? "masked" : "unmasked") +
             testing::matcherName(std::get<1>(info.param));
    });

// The shape of a run's log: per pair, which lines it has. S: "Stitching
// Image", 1 2 3: the search lines, X Y: the offset lines, E: the error line.
struct LogCase {
  // Becomes the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  std::vector<std::string> images;  // f0.. frames, "bad": not an image,
                                    // "blank": no features
  bool badScale;
  std::vector<std::string> pairShapes;
  std::vector<int> progress;
  int framesInOutput;  // 0: no output
};
// GoogleTest finds this by its name and prints the label in place of the struct's raw bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.label; }

class LogOrder : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogOrder, WritesEachPairsLinesInOrder) {
  const LogCase& c = GetParam();
  // f1 continues f0, f2 continues f1.
  const SyntheticCore core({{0, 10}, {322, 12}, {636, 10}});
  TemporaryFolder dir;
  std::vector<std::string> paths;
  for (size_t i = 0; i < c.images.size(); ++i) {
    const std::string& kind = c.images[i];
    paths.push_back(dir / ("img" + std::to_string(i) + ".png"));
    if (kind == "bad") {
      // The temporary stream closes at the end of the statement, so the text is on disk before the
      // run opens the file.
      std::ofstream(paths.back()) << "not an image";
    } else if (kind == "blank") {
      cv::imwrite(paths.back(), cv::Mat(kFrame, CV_8UC3, cv::Scalar::all(90)));
    } else {
      // Reached only for names such as "f2", whose second character is the frame's index. "bad"
      // and "blank" must be sorted out first.
      cv::imwrite(paths.back(), core.frames[kind[1] - '0']);
    }
  }
  const std::string scale = c.badScale ? dir / "scale.png" : "";
  if (c.badScale) std::ofstream(scale) << "not an image";
  const RunRecord run =
      runBatch(paths, dir / "out.tiff", dir / "log.txt", false, scale);

  std::vector<std::string> expected = {
      "Beginning batch processing for: " + dir / "out.tiff",
      "Masking is: False"};
  if (c.badScale) expected.push_back("Scale File Is: " + scale);
  const std::map<char, std::string> texts = {
      {'1', "\t- Finding keypoints and descriptors for image 1"},
      {'2', "\t- Finding keypoints and descriptors for image 2"},
      {'3', "\t- Finding matches"},
      {'X', "\t- X Offset found: "},
      {'Y', "\t- Y Offset found: "}};
  for (size_t i = 0; i < c.pairShapes.size(); ++i) {
    const std::string names = paths[i] + " and " + paths[i + 1];
    for (char code : c.pairShapes[i]) {
      if (code == 'S') expected.push_back("Stitching Image " + names);
      if (code == 'E') expected.push_back("Error stitching " + names);
      if (texts.count(code)) expected.push_back(texts.at(code));
    }
  }
  ASSERT_EQ(run.log.size(), expected.size())
      << ::testing::PrintToString(run.log);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Only the beginnings are compared, since the offsets and the reason after an error vary.
    EXPECT_EQ(run.log[i].substr(0, expected[i].size()), expected[i]);
  }
  EXPECT_EQ(run.printed, run.log);
  EXPECT_EQ(run.progress, c.progress);
  std::vector<std::tuple<int, int, bool>> pairsDone;
  const int pairs = static_cast<int>(c.pairShapes.size());
  for (int i = 0; i < pairs; ++i) {
    // A pair counts as failed if it has an error line at all, even after its offset lines, as with
    // an unreadable scale image.
    const bool failed = c.pairShapes[i].find('E') != std::string::npos;
    pairsDone.emplace_back(i + 1, pairs, !failed);
  }
  EXPECT_EQ(run.pairsDone, pairsDone);
  EXPECT_EQ(run.result.outputWritten, c.framesInOutput > 0);
  EXPECT_EQ(run.result.placements.size(),
            static_cast<size_t>(c.framesInOutput));
  if (c.framesInOutput > 0) {
    // For three frames the middle value is 480 + 2 x 312 = 1104. The true span is 636 + 480 =
    // 1116, because the two x offsets, 10 and 2, add up.
    const cv::Mat output = cv::imread(dir / "out.tiff", cv::IMREAD_COLOR);
    // Each frame adds about 480 − 168 columns after the first.
    EXPECT_NEAR(output.cols, 480 + (c.framesInOutput - 1) * 312, 12);
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tiff"));
  }
}

// Later pairs are matched against the composite, so a bad or blank image costs only the pair that
// would add it, and f2 still joins onto f1. A failed pair 0 leaves no composite, so the next pair
// fails too although both its images are readable. An unreadable scale image marks pair 0 as
// failed but keeps its frames, hence three in the output. Progress is the pair's index x 100 /
// images, rounded down: pair 1 of three images gives 33.
INSTANTIATE_TEST_SUITE_P(
    Failures, LogOrder,
    ::testing::Values(LogCase{"unreadable_middle_image",
                              {"f0", "f1", "bad", "f2"},
                              false,
                              {"S123XY", "SE", "S123XY"},
                              {0, 50, 100},
                              3},
                      LogCase{"failed_pair_0",
                              {"bad", "f0", "f1"},
                              false,
                              {"SE", "SE"},
                              {100},
                              0},
                      LogCase{"failed_middle_pair",
                              {"f0", "f1", "blank", "f2"},
                              false,
                              {"S123XY", "S123E", "S123XY"},
                              {0, 50, 100},
                              3},
                      LogCase{"unreadable_scale_image",
                              {"f0", "f1", "f2"},
                              true,
                              {"S123XYE", "S123XY"},
                              {33, 100},
                              3}),
    [](const auto& info) { return std::string(info.param.label); });

struct ScaleCase {
  const char* label;
  cv::Size scale;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.label; }

class ScaleImage : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleImage, IsPlacedOnceAtTheLeftEndOnBlack) {
  const SyntheticCore core({{0, 0}, {322, 0}, {636, 0}});
  TemporaryFolder dir;
  const auto paths = testing::writeImages(dir, core.frames);
  cv::Mat scale(GetParam().scale, CV_8UC3);
  // The upper bound is exclusive, so values run from 1 to 254 and no pixel of the scale image can
  // pass for the black background.
  cv::randu(scale, 1, 255);
  const std::string scalePath = dir / "scale.png";
  cv::imwrite(scalePath, scale);

  // A run over the first two images without a scale image supplies pair 0's composite, against
  // which the real output is compared.
  const RunRecord plain =
      runBatch({paths[0], paths[1]}, dir / "plain.tiff", dir / "plain.txt");
  const RunRecord run =
      runBatch(paths, dir / "out.tiff", dir / "log.txt", false, scalePath);
  const cv::Mat pairZero = cv::imread(dir / "plain.tiff");
  const cv::Mat output = cv::imread(dir / "out.tiff");
  ASSERT_FALSE(pairZero.empty());
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(run.log[2], "Scale File Is: " + scalePath);
  EXPECT_TRUE(run.result.pairs[0].stitched);
  // Every image lies right of the scale image, which is not one of them.
  EXPECT_EQ(run.result.placements.front().x, scale.cols);
  EXPECT_EQ(run.result.placements.front().path, paths[0]);

  const int h = std::max(scale.rows, pairZero.rows);
  EXPECT_TRUE(
      testing::sameImage(output(cv::Rect(cv::Point(), scale.size())), scale));
  EXPECT_TRUE(testing::allBlack(
      output(cv::Range(scale.rows, h), cv::Range(0, scale.cols))));
  if (scale.rows > pairZero.rows) {
    // Too tall for the next canvas: pair 1 fails after its five lines and
    // the output is pair 0's composite beside the scale image.
    EXPECT_FALSE(run.result.pairs[1].stitched);
    EXPECT_EQ(run.log.back().rfind("Error stitching", 0), 0u);
    ASSERT_EQ(output.size(), cv::Size(scale.cols + pairZero.cols, h));
    EXPECT_TRUE(testing::sameImage(
        output(cv::Rect(scale.cols, 0, pairZero.cols, pairZero.rows)),
        pairZero));
    EXPECT_TRUE(testing::allBlack(output(cv::Range(pairZero.rows, h),
                                         cv::Range(scale.cols, output.cols))));
  } else {
    EXPECT_TRUE(run.result.pairs[1].stitched);
    // Pair 1 draws over the right end of the composite from about column 802 - 84 + 2 = 720, so
    // the last 200 columns are left out and only the part up to column 602 must be unchanged.
    EXPECT_TRUE(testing::sameImage(
        output(cv::Rect(scale.cols, 0, pairZero.cols - 200, pairZero.rows)),
        pairZero.colRange(0, pairZero.cols - 200)));
  }
}

// Sizes are width by height. The frames share one row, so the composite is about 320 rows high: a
// scale image of 400 exceeds it and one of 50 doesn't.
INSTANTIATE_TEST_SUITE_P(Heights, ScaleImage,
                         ::testing::Values(ScaleCase{"taller", {60, 400}},
                                           ScaleCase{"shorter", {60, 50}}),
                         [](const auto& info) {
                           return std::string(info.param.label);
                         });

TEST(VerticalCore, RotatesEveryImageButTheScaleImage) {
  const SyntheticCore core({{0, 8}, {322, 12}, {636, 6}});
  TemporaryFolder dir;
  std::vector<cv::Mat> upright;
  for (const cv::Mat& frame : core.frames) {
    // Declared inside the loop so that each pass gets its own pixels. cv::Mat copies share their
    // buffer, and a single matrix reused by cv::rotate would leave all entries showing the last
    // frame.
    cv::Mat rotated;
    cv::rotate(frame, rotated, cv::ROTATE_90_CLOCKWISE);
    upright.push_back(rotated);
  }
  const auto lying = testing::writeImages(dir, core.frames, "lying");
  const auto standing = testing::writeImages(dir, upright, "standing");
  // Both runs read this one unrotated file. It isn't square, so turning it in the vertical run
  // would change the output and break the comparison.
  cv::Mat scale(90, 40, CV_8UC3);
  cv::randu(scale, 1, 255);
  cv::imwrite(dir / "scale.png", scale);

  const RunRecord horizontal = runBatch(lying, dir / "h.tiff", dir / "h.txt",
                                        false, dir / "scale.png", false);
  const RunRecord vertical = runBatch(standing, dir / "v.tiff", dir / "v.txt",
                                      false, dir / "scale.png", true);
  for (const PairResult& pair : vertical.result.pairs) {
    EXPECT_TRUE(pair.stitched) << pair.failure;
  }
  const cv::Mat expected = cv::imread(dir / "h.tiff");
  ASSERT_FALSE(expected.empty());
  // Undoing the quarter turn must give back exactly the lying frames, so the outputs have to match
  // in each pixel and not just in size.
  EXPECT_TRUE(testing::sameImage(cv::imread(dir / "v.tiff"), expected));
}

TEST(StitchFileList, FewerThanTwoImagesLeaveNoOutput) {
  TemporaryFolder dir;
  const SyntheticCore core({{0, 0}});
  const auto paths = testing::writeImages(dir, core.frames);
  const std::string out = dir / "out.tiff";
  // Stands in for an earlier output, to show that a run with nothing to stitch neither overwrites
  // nor deletes it.
  std::ofstream(out) << "left alone";
  for (const auto& images :
       {std::vector<std::string>{}, std::vector<std::string>{paths[0]}}) {
    const RunRecord run = runBatch(images, out, dir / "log.txt", true);
    // The second pass reuses the log's path and still finds two lines, so a run replaces an old
    // log instead of adding to it.
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "Beginning batch processing for: " + out,
                           "Masking is: True"}));
    EXPECT_EQ(run.progress, std::vector<int>{100});
    EXPECT_TRUE(run.result.pairs.empty());
    EXPECT_FALSE(run.result.outputWritten);
    EXPECT_EQ(testing::readLines(out), std::vector<std::string>{"left alone"});
  }
}

TEST(StitchFileList, FailedOutputWriteIsLoggedAndReturned) {
  const SyntheticCore core({{0, 0}, {322, 0}});
  TemporaryFolder dir;
  const auto paths = testing::writeImages(dir, core.frames);
  // The folder doesn't exist, so the stitching succeeds and only the final write fails. The
  // failure comes back in the result and not as an exception, and progress still ends at 100.
  const std::string out = dir / "missing/core.tiff";
  const std::string log = dir / "core_log.txt";
  const RunRecord run = runBatch(paths, out, log);
  EXPECT_EQ(run.result.outputFailure.rfind("Error writing " + out, 0), 0u);
  ASSERT_EQ(run.result.pairs.size(), 1u);
  EXPECT_TRUE(run.result.pairs[0].stitched);
  EXPECT_FALSE(run.result.outputWritten);
  EXPECT_EQ(run.progress, (std::vector<int>{0, 100}));
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back(), run.result.outputFailure);
}

TEST(StitchFileList, OutputAndLogOfTheLongestNamesAreWritten) {
  const SyntheticCore core({{0, 0}, {322, 0}});
  TemporaryFolder dir;
  const auto paths = testing::writeImages(dir, core.frames);
  // Both names as long as a name may be: 255 characters.
  const std::string out = dir / (std::string(250, 'c') + ".tiff");
  // 247 + 8 characters, as 250 + 5 above. Any temporary file made by lengthening such a name would
  // be refused by the file system.
  const std::string log = dir / (std::string(247, 'c') + "_log.txt");
  const RunRecord run = runBatch(paths, out, log);
  EXPECT_TRUE(run.result.outputWritten);
  // 322 + 480 = 802 columns, and 320 rows since both frames start at row 0.
  EXPECT_EQ(testing::readImageFile(out).size(), cv::Size(802, 320));
  EXPECT_EQ(run.log.front(), "Beginning batch processing for: " + out);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(out).parent_path())) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 4);  // the two images, the output and the log
}

TEST(StitchFileList, BatchLogThatCannotBeCreatedOrWrittenEndsTheRun) {
  TemporaryFolder dir;
  // A missing folder, and a device that is always full.
  for (const std::string& log :
       {dir / "missing/log.txt", std::string("/dev/full")}) {
    // /dev/full opens normally but refuses each write, which tests the write path apart from the
    // open path. Systems without it skip this case.
    if (log == "/dev/full" && !std::filesystem::exists(log)) continue;
    Stitcher stitcher([](const std::string&) {});
    try {
      // An empty image list is enough, because the log's opening lines are written even when there
      // is nothing to stitch.
      stitcher.stitchFileList({}, dir / "out.tiff", log, {}, false, "", false);
      ADD_FAILURE() << log;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(log), std::string::npos);
    }
  }
}

struct RefusedOptionsCase {
  const char* label;
  StitchOptions options;
  const char* named;  // in the message
};

void PrintTo(const RefusedOptionsCase& c, std::ostream* out) {
  *out << c.label;
}

class StitcherOptions : public ::testing::TestWithParam<RefusedOptionsCase> {};

// Values that no caller can mean, such as a number read from elsewhere and
// cast to a mode, are refused before any run, naming the field.
TEST_P(StitcherOptions, RefusesAFieldWithNoValidValue) {
  const RefusedOptionsCase& c = GetParam();
  try {
    // Construction alone must throw; no run is started here.
    Stitcher stitcher([](const std::string&) {}, c.options);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos)
        << error.what();
  }
}

// The labels contain spaces, which GoogleTest doesn't accept in test names, so there is no name
// function: the cases are numbered and the label shows only through PrintTo. Each case sets a
// single field and leaves the rest at their defaults, so the message can only be about that field.
INSTANTIATE_TEST_SUITE_P(
    Cases, StitcherOptions,
    ::testing::Values(
        RefusedOptionsCase{"unknown placement",
                           {.placement = static_cast<PlacementMode>(7)},
                           "placement"},
        RefusedOptionsCase{
            "unknown matcher", {.matcher = static_cast<Matcher>(7)}, "matcher"},
        RefusedOptionsCase{
            "negative writer threads", {.tiff = {.threads = -1}}, "threads"},
        RefusedOptionsCase{"classic limit below the header",
                           {.tiff = {.classicLimit = 4}},
                           "classicLimit"},
        RefusedOptionsCase{"unknown coder",
                           {.tiff = {.coder = static_cast<LzwCoder>(7)}},
                           "coder"}));

}  // namespace
}  // namespace pellmora
