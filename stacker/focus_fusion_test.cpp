/*
 * Synthetic exposures with a known sharp scene behind them are fused, and the result is measured
 * against that scene. Separate tests cover the gain over single exposures, agreement between
 * tiles, release of the input buffers, evening of brightness and reading through warps. Images of
 * kSize fit into one tile at the default settings, so only the tiling test crosses tile borders.
 * Their short side of 192 also lowers the default five pyramid levels to four, because 192 >> 5 is
 * 6, below the minimum of 8.
 */
#include "stacker/focus_fusion.h"

#include <gtest/gtest.h>

#include "stacker/test_images.h"

namespace pellmora {
namespace {

const cv::Size kSize(256, 192);

// Empty warps make the fusion work on views of the exposures instead of warped copies.
std::vector<std::optional<cv::Matx23d>> asTheyAre(std::size_t count) {
  return std::vector<std::optional<cv::Matx23d>>(count);
}

struct BandCase {
  std::string name;
  int exposures;
  bool vertical;
  friend void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }
};

class FocusFusionOfBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(FocusFusionOfBands, IsCloserToTheSceneThanAnyExposure) {
  const cv::Mat scene = texturedScene(kSize, 3);
  const auto exposures =
      bandExposures(scene, GetParam().exposures, GetParam().vertical);
  const cv::Mat fused = fuseExposures(exposures, asTheyAre(exposures.size()));
  // A wrong size or type ends the test here, since the comparisons below would mean nothing.
  ASSERT_EQ(fused.size(), kSize);
  ASSERT_EQ(fused.type(), CV_8UC3);
  double best = 0;
  for (const cv::Mat& exposure : exposures) {
    best = std::max(best, psnr(exposure, scene));
  }
  // Six decibels more is about a quarter of the mean squared error of the best single exposure.
  EXPECT_GT(psnr(fused, scene), best + 6);
  EXPECT_GT(psnr(fused, scene), 30);
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusFusionOfBands,
                         ::testing::Values(BandCase{"TwoRows", 2, false},
                                           BandCase{"ThreeColumns", 3, true},
                                           BandCase{"FiveRows", 5, false}),
                         [](const auto& info) { return info.param.name; });

struct TilingCase {
  std::string name;
  FusionSettings settings;
  friend void PrintTo(const TilingCase& c, std::ostream* os) { *os << c.name; }
};

class FocusFusionTiles : public ::testing::TestWithParam<TilingCase> {};

// Tiles agree with each other: small tiles give what one tile gives.
TEST_P(FocusFusionTiles, MatchFusionInOnePiece) {
  const cv::Size size(300, 210);  // not a multiple of any tile side
  const auto exposures = bandExposures(texturedScene(size, 5), 3, true);
  FusionSettings whole = GetParam().settings;
  // Larger than the image, so a single tile covers it and there is no border that could show.
  whole.tileSide = 1024;
  const cv::Mat inOnePiece = fuseExposures(exposures, asTheyAre(3), whole);
  const cv::Mat tiled =
      fuseExposures(exposures, asTheyAre(3), GetParam().settings);
  cv::Mat difference;
  cv::absdiff(inOnePiece, tiled, difference);
  double largest = 0;
  // As one channel, each colour value counts by itself, and a deviation in a single colour is
  // found too.
  cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
  EXPECT_LE(largest, 2);
}

// At 300 × 210 all the cases end up with four levels, a grid of 16 pixels. A tile of side 50
// starting at x = 100 with margin 64 would span 36 to 214, and is widened to 32 to 224 so that its
// pyramid samples the same pixels as the whole image's.
FusionSettings tiles(int side, int margin, int levels) {
  FusionSettings settings;
  settings.tileSide = side;
  settings.margin = margin;
  settings.levels = levels;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusFusionTiles,
    ::testing::Values(TilingCase{"Tiles64", tiles(64, 64, 5)},
                      TilingCase{"Tiles50", tiles(50, 64, 4)},
                      TilingCase{"Tiles128", tiles(128, 64, 5)}),
    [](const auto& info) { return info.param.name; });

// The buffers kept for later tiles hold no view of an exposure: a fused
// image's exposures are freed as soon as their owner drops them.
TEST(FocusFusion, KeepsNoReferenceToTheExposures) {
  const std::vector<cv::Mat> exposures =
      bandExposures(texturedScene(kSize, 6), 3);
  fuseExposures(exposures, asTheyAre(3));
  // A count of 1 means that the vector's own header is the last one on the buffer. The check
  // depends on the empty warps: warped patches would be copies and could not hold an exposure.
  for (const cv::Mat& exposure : exposures) EXPECT_EQ(exposure.u->refcount, 1);
}

TEST(FocusFusion, OfIdenticalExposuresIsThatExposure) {
  const cv::Mat scene = texturedScene(kSize, 8);
  const cv::Mat fused = fuseExposures({scene, scene, scene}, asTheyAre(3));
  // Three equal focus measures give weights of one third each, so the blended pyramid is the
  // scene's own and only rounding remains.
  EXPECT_GT(psnr(fused, scene), 50);
}

TEST(FocusFusion, EvensOutBrightnessBetweenExposures) {
  const cv::Mat scene = texturedScene(kSize, 9);
  cv::Mat darker, brighter;
  // The factors average to 1, so the common mean is the scene's, and the gains are about 1.064 and
  // 0.943. The focus measures are scaled by the squared gain; without that, the brighter exposure
  // would outweigh the darker one by about 18 to 1 at the default power of 12.
  scene.convertTo(darker, -1, 0.94);
  scene.convertTo(brighter, -1, 1.06);
  const cv::Mat fused = fuseExposures({darker, brighter}, asTheyAre(2));
  const cv::Scalar expected = cv::mean(scene);
  const cv::Scalar got = cv::mean(fused);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 0.5);
  EXPECT_GT(psnr(fused, scene), 40);
}

TEST(FocusFusion, ReadsExposuresThroughTheirWarps) {
  const cv::Mat scene = texturedScene(kSize, 4);
  // The second exposure is the scene moved 3 pixels right and 2 down.
  cv::Mat moved;
  // Used here as a forward map, it puts scene pixel (x, y) at (x + 3, y + 2). That is also the
  // direction of a fusion warp, from result to exposure, so the same numbers are passed below
  // uninverted.
  const cv::Matx23d shift(1, 0, 3, 0, 1, 2);
  cv::warpAffine(scene, moved, shift, kSize, cv::INTER_NEAREST,
                 cv::BORDER_REFLECT101);
  const cv::Mat fused = fuseExposures(
      {scene, moved}, {std::nullopt, cv::Matx23d(1, 0, 3, 0, 1, 2)});
  // The last 3 columns and 2 rows of the scene were pushed out of `moved`, where the fusion reads
  // reflected pixels instead; the border is therefore left out.
  const cv::Rect inside(8, 8, kSize.width - 16, kSize.height - 16);
  EXPECT_GT(psnr(fused(inside), scene(inside)), 45);
}

}  // namespace
}  // namespace pellmora
