// The accurate placement mode on whole runs: fractional positions rounded
// once, the phase correlation fallback, the expected step for a pair that
// cannot be measured, and nothing dropped.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "stitcher/stitcher.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

const cv::Size kFrame(400, 300);  // strip width 140, 70 columns left out

// A core of frames cut at fractional corners of one texture; `flat` frames
// are replaced by an even grey.
struct CoreCase {
  // The cases below fill these fields by position, so a new field belongs at the end with a
  // default, as upright has. The lists flat, unreadable and upright hold image indices; methods is
  // indexed by pair, where pair i joins images i and i + 1.
  const char* label;
  std::vector<cv::Point2d> corners;
  std::vector<int> flat;
  std::vector<int> unreadable;
  bool grain = false;  // fine grain only, which SIFT cannot match
  bool mask = false;
  bool vertical = false;
  // Needs one entry fewer than there are corners. The entry of a pair whose second image is
  // unreadable is not compared, because that pair gets no method.
  std::vector<PlacementMethod> methods;  // per pair
  // Frames that decode upright, a quarter turn from the others, as those
  // of a camera whose orientation tag says it was held on its side.
  std::vector<int> upright = {};
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CoreCase. It makes a failing case print its label instead of its raw bytes.
void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.label; }

// Both lists have one entry for each corner, unreadable frames included, so an image index is
// valid in either.
struct Frames {
  std::vector<cv::Mat> images;  // as the engine sees them (unrotated)
  std::vector<std::string> paths;
};

Frames makeFrames(const CoreCase& c, const TemporaryFolder& dir) {
  double right = 0, bottom = 0;
  for (const cv::Point2d& corner : c.corners) {
    right = std::max(right, corner.x + kFrame.width);
    bottom = std::max(bottom, corner.y + kFrame.height);
  }
  // Leaves 20 pixels on each side of the corners. In fractional_steps the rightmost edge is 784.5
  // + 400 = 1184.5, giving a width of 1184 + 40 = 1224, while the last frame, shifted by 20, ends
  // near 1204.5.
  const cv::Size size(static_cast<int>(right) + 40,
                      static_cast<int>(bottom) + 40);
  cv::Mat texture = testing::renderTexture(size, 11);
  // The noise overwrites the rendered texture entirely. The generator's fixed seed gives the same
  // grain on every run.
  if (c.grain) {
    cv::RNG rng(12);
    rng.fill(texture, cv::RNG::NORMAL, 110, 12);
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.2);
  }
  Frames frames;
  for (size_t i = 0; i < c.corners.size(); ++i) {
    // The shift by 20 keeps corners with a negative y, such as -2.6, inside the texture. It is the
    // same for every frame, so the steps between frames stay those of the corners.
    cv::Mat frame = testing::cutFrameAt(
        texture, c.corners[i] + cv::Point2d(20, 20), kFrame);
    // An even grey leaves nothing to match, so the pairs on both sides of this frame have to fall
    // back to the expected step.
    if (std::count(c.flat.begin(), c.flat.end(), static_cast<int>(i))) {
      frame.setTo(cv::Scalar(90, 100, 110));
    }
    if (std::count(c.upright.begin(), c.upright.end(), static_cast<int>(i))) {
      cv::rotate(frame, frame, cv::ROTATE_90_COUNTERCLOCKWISE);
    }
    frames.images.push_back(frame);
    cv::Mat file = frame;
    // Until here file shares its pixels with the frame already stored in frames.images. The turned
    // image has another size (300 by 400 instead of 400 by 300), so rotate allocates a new buffer
    // and the stored frame stays unrotated; a square kFrame would break this.
    if (c.vertical) cv::rotate(frame, file, cv::ROTATE_90_CLOCKWISE);
    frames.paths.push_back(dir / ("img" + std::to_string(i) + ".png"));
    if (std::count(c.unreadable.begin(), c.unreadable.end(),
                   static_cast<int>(i))) {
      // The file exists but cannot be decoded. The temporary stream closes at the end of the
      // statement, so the text is on disk before the run reads it.
      std::ofstream(frames.paths.back()) << "not an image";
    } else {
      cv::imwrite(frames.paths.back(), file);
    }
  }
  return frames;
}

// The parameterised runs are registered as Cores/AccurateRun, which keeps them apart from the
// plain tests below that use the name AccurateRun without this fixture.
class AccurateRun : public ::testing::TestWithParam<CoreCase> {};

TEST_P(AccurateRun, PlacesEveryReadableImageAtItsRoundedPosition) {
  const CoreCase& c = GetParam();
  const TemporaryFolder dir;
  const Frames frames = makeFrames(c, dir);
  std::vector<std::string> log;
  // The sink needs no lock, since a run writes its log lines on the thread that called it.
  Stitcher stitcher([&log](const std::string& line) { log.push_back(line); },
                    {.enableMask = c.mask,
                     .verticalCore = c.vertical,
                     .placement = PlacementMode::Accurate});
  // This overload keeps the mask and vertical settings given to the constructor; the longer one
  // would replace them.
  const BatchResult result = stitcher.stitchFileList(
      frames.paths, (dir / "out.png"), (dir / "log.txt"), nullptr);
  ASSERT_EQ(result.pairs.size(), c.methods.size());
  for (size_t i = 0; i < c.methods.size(); ++i) {
    const PairResult& pair = result.pairs[i];
    // Only an unreadable second image leaves a pair without a method. With image 1 unreadable,
    // pair 0 has none, but pair 1 still places image 2 at the expected step.
    const bool unreadable =
        std::count(c.unreadable.begin(), c.unreadable.end(), i + 1) > 0;
    if (unreadable) {
      EXPECT_FALSE(pair.method.has_value()) << "pair " << i;
      continue;
    }
    ASSERT_TRUE(pair.method.has_value()) << "pair " << i;
    EXPECT_EQ(placementMethodName(*pair.method),
              placementMethodName(c.methods[i]))
        << "pair " << i;
    EXPECT_EQ(pair.stitched, *pair.method != PlacementMethod::ExpectedStep);
  }

  const cv::Mat output = cv::imread((dir / "out.png"));
  ASSERT_FALSE(output.empty());
  ASSERT_EQ(result.positions.size(), c.corners.size());
  std::optional<cv::Point> origin;  // the output's top-left in the core frame
  for (size_t i = 0; i < c.corners.size(); ++i) {
    const std::optional<ImagePosition>& at = result.positions[i];
    const bool unreadable =
        std::count(c.unreadable.begin(), c.unreadable.end(), i) > 0;
    ASSERT_EQ(at.has_value(), !unreadable) << "image " << i;
    if (!at) continue;
    // A half goes up for negative values too: -0.5 becomes 0, where std::round would give -1.
    EXPECT_EQ(at->placed.x, static_cast<int>(std::floor(at->measured.x + 0.5)));
    EXPECT_EQ(at->placed.y, static_cast<int>(std::floor(at->measured.y + 0.5)));
    // Only steps between neighbours are compared with the truth. An image placed at an expected
    // step may be off, and the images after it inherit that error in their absolute positions.
    const bool measured = i > 0 && result.pairs[i - 1].stitched;
    if (measured) {
      // Measured against the image before it, to well below a pixel.
      const cv::Point2d truth = c.corners[i] - c.corners[i - 1];
      const cv::Point2d found =
          at->measured - result.positions[i - 1]->measured;
      EXPECT_NEAR(found.x, truth.x, 0.15) << "image " << i;
      EXPECT_NEAR(found.y, truth.y, 0.15) << "image " << i;
    }
    // The image's middle block is in the output, unchanged, where it was
    // placed.
    if (!origin) {
      // The output's top-left is not reported, so it is found by searching for the first placed
      // image's block; with TM_SQDIFF the best match is the minimum. In the masked case the second
      // image lies about 1.8 rows higher and is placed at y = -2, so the first block is found at
      // (150, 102) and the origin becomes (0, -2). The first placed image must have texture for
      // this match to be unique.
      cv::Point topLeft;
      cv::Mat scores;
      // At steps of about 260 a frame shows from its column 70 to about column 330, so columns 150
      // to 249 stay clear of both seams.
      const cv::Rect middle(150, 100, 100, 100);
      cv::matchTemplate(output, frames.images[i](middle), scores,
                        cv::TM_SQDIFF);
      cv::minMaxLoc(scores, nullptr, nullptr, &topLeft);
      origin = at->placed - (topLeft - middle.tl());
    }
    const cv::Rect middle(at->placed - *origin + cv::Point(150, 100),
                          cv::Size(100, 100));
    // Checked first because taking a region outside a cv::Mat throws.
    ASSERT_TRUE((middle & cv::Rect(cv::Point(), output.size())) == middle)
        << "image " << i;
    EXPECT_TRUE(testing::sameImage(
        output(middle), frames.images[i](cv::Rect(150, 100, 100, 100))))
        << "image " << i;
  }
  // Every pair logs as in the default mode: its search lines, its offsets
  // when measured, its error line when not.
  int errors = 0;
  // Matches only lines that start with the word. A pair logs its error once even when a later step
  // fails too, so the flat frame's two failed pairs must give exactly two lines.
  for (const std::string& line : log) errors += line.rfind("Error", 0) == 0;
  int failed = 0;
  for (const PairResult& pair : result.pairs) failed += !pair.stitched;
  EXPECT_EQ(errors, failed);
}

using M = PlacementMethod;
// An image that cannot be matched spoils both of its pairs: flat image 2 puts pairs 1 and 2 at the
// expected step, and upright image 3 does so to pairs 2 and 3. Measuring resumes with the next
// pair, because each readable image becomes the reference for the one after it, however it was
// placed.
INSTANTIATE_TEST_SUITE_P(
    Cores, AccurateRun,
    ::testing::Values(
        CoreCase{"fractional_steps",
                 {{0, 0}, {262.3, 1.6}, {521.75, -0.4}, {784.5, 2.25}},
                 {},
                 {},
                 false,
                 false,
                 false,
                 {M::Refined, M::Refined, M::Refined}},
        CoreCase{"masked",
                 {{0, 3}, {258.6, 1.2}, {520.1, 4.7}},
                 {},
                 {},
                 false,
                 true,
                 false,
                 {M::Refined, M::Refined}},
        CoreCase{"vertical",
                 {{0, 0}, {263.4, -2.6}, {524.2, -1.1}},
                 {},
                 {},
                 false,
                 false,
                 true,
                 {M::Refined, M::Refined}},
        CoreCase{
            "flat_image_at_expected_steps",
            {{0, 0}, {261.4, 2.0}, {522.6, 1.0}, {784.0, 3.5}, {1045.2, 2.5}},
            {2},
            {},
            false,
            false,
            false,
            {M::Refined, M::ExpectedStep, M::ExpectedStep, M::Refined}},
        CoreCase{"unreadable_image_kept_out_others_kept",
                 {{0, 0}, {261.4, 2.0}, {522.6, 1.0}, {784.0, 3.5}},
                 {},
                 {1},
                 false,
                 false,
                 false,
                 {M::Refined, M::ExpectedStep, M::Refined}},
        CoreCase{"fine_grain_by_phase_correlation",
                 {{0, 0}, {261.5, 1.5}, {522.25, -0.5}},
                 {},
                 {},
                 true,
                 false,
                 false,
                 {M::PhaseCorrelation, M::PhaseCorrelation}},
        CoreCase{"upright_frame_and_all_after_it",
                 {{0, 0},
                  {261.4, 2.0},
                  {522.6, 1.0},
                  {784.0, 3.5},
                  {1045.2, 2.5},
                  {1306.5, 1.5}},
                 {},
                 {},
                 false,
                 false,
                 false,
                 {M::Refined, M::Refined, M::ExpectedStep, M::ExpectedStep,
                  M::Refined},
                 {3}},
        CoreCase{"unreadable_first_image",
                 {{0, 0}, {259.5, 1.0}, {521.25, 0.5}},
                 {},
                 {0},
                 false,
                 false,
                 false,
                 {M::ExpectedStep, M::Refined}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AccurateRun, LogsFractionalOffsetsBetweenTheImagesThemselves) {
  const TemporaryFolder dir;
  const CoreCase c{
      "two",       {{0, 0}, {262.25, 3.5}}, {}, {}, false, false, false,
      {M::Refined}};
  const Frames frames = makeFrames(c, dir);
  Stitcher stitcher([](const std::string&) {},
                    {.placement = PlacementMode::Accurate});
  // The arguments after the callback replace the mask, scale image and vertical settings; the
  // accurate placement given to the constructor stays.
  const BatchResult result =
      stitcher.stitchFileList(frames.paths, (dir / "out.png"),
                              (dir / "log.txt"), nullptr, false, "", false);
  const std::vector<std::string> log = testing::readLines((dir / "log.txt"));
  // Two opening lines, then six for the pair: its title, two keypoint lines, the matches, and the
  // x and y offsets. That puts the x offset at index 6.
  ASSERT_EQ(log.size(), 8u);
  ASSERT_TRUE(result.pairs[0].offsets.has_value());
  // x_offset: the corner 262.25 less the step of the strip geometry, 260.
  EXPECT_NEAR(result.pairs[0].offsets->x_offset, 2.25, 0.1);
  EXPECT_NEAR(result.pairs[0].offsets->y_offset, 3.5, 0.1);
  const std::string x = log[6].substr(log[6].find(": ") + 2);
  EXPECT_EQ(log[6].rfind("\t- X Offset found: ", 0), 0u);
  // To a thousandth: at most three decimals.
  EXPECT_LE(x.size() - x.find('.'), 4u + 3u) << x;
  // stod stops at the space before the unit. The comparison is exact, so the logged text must read
  // back as the very same double.
  EXPECT_EQ(std::stod(x), result.pairs[0].offsets->x_offset);
}

TEST(AccurateRun, KeepsTheScaleImageLeftOfTheFirstImage) {
  const TemporaryFolder dir;
  const CoreCase c{"scale", {{0, 4}, {261.6, 1.5}, {522.2, 6.25}},
                   {},      {},
                   false,   false,
                   false,   {M::Refined, M::Refined}};
  const Frames frames = makeFrames(c, dir);
  // Ten rows shorter than a frame, so the comparison below covers only the rows the scale image
  // fills.
  const cv::Mat scale(290, 50, CV_8UC3, cv::Scalar(0, 0, 255));
  cv::imwrite(dir / "scale.png", scale);
  Stitcher stitcher([](const std::string&) {},
                    {.placement = PlacementMode::Accurate});
  const BatchResult result =
      stitcher.stitchFileList(frames.paths, dir / "out.png", dir / "log.txt",
                              nullptr, false, dir / "scale.png", false);
  const cv::Mat output = cv::imread(dir / "out.png");
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(testing::sameImage(output(cv::Rect(0, 0, 50, 290)), scale));
  // Every image lies at its placed position moved right by the scale
  // image's width and down from the highest image's top.
  int top = 0;
  // Starting from 0 is right because the first image is placed at y = 0. The second lies about 2.5
  // rows higher, which may round to -2 or -3, so the top is taken from the result instead of being
  // fixed here.
  for (const auto& position : result.positions) {
    ASSERT_TRUE(position.has_value());
    top = std::min(top, position->placed.y);
  }
  for (size_t i = 0; i < frames.images.size(); ++i) {
    const cv::Point at = result.positions[i]->placed + cv::Point(50, -top);
    const cv::Rect middle(150, 100, 100, 100);
    EXPECT_TRUE(
        testing::sameImage(output(middle + at), frames.images[i](middle)))
        << "image " << i;
  }
}

}  // namespace
}  // namespace pellmora
