#include "stitcher/composite_canvas.h"

#include <gtest/gtest.h>

#include "stitcher/reference_engine_test.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

cv::Mat randomImage(cv::RNG& rng, cv::Size size) {
  cv::Mat image(size, CV_8UC3);
  rng.fill(image, cv::RNG::UNIFORM, 1, 256);
  return image;
}

struct SequenceCase {
  const char* label;
  unsigned seed;
  int pairs;
  int heightSpread;  // second images are this many rows taller or shorter
  int upwardBias;    // added to each y_offset, negative to climb
  cv::Size scale;    // placed after pair 0 when not empty
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.label; }

class CanvasAgainstNewCanvases : public ::testing::TestWithParam<SequenceCase> {
};

// Random placements, many of which do not fit, applied both to the growing
// canvas and to a new black canvas per pair: the composites stay identical.
TEST_P(CanvasAgainstNewCanvases, GivesIdenticalCompositesAfterEveryPair) {
  const SequenceCase& c = GetParam();
  cv::RNG rng(c.seed);
  const cv::Mat first = randomImage(rng, cv::Size(120, 80));
  cv::Mat expected = first;
  CompositeCanvas canvas;
  canvas.start(first, 200);  // small on purpose: the canvas must move
  double maxOffset = 0;
  int fitted = 0, misfits = 0;
  for (int i = 0; i < c.pairs; ++i) {
    const cv::Size size(rng.uniform(60, 180),
                        80 + rng.uniform(-c.heightSpread, c.heightSpread + 1));
    const cv::Mat second = randomImage(rng, size);
    const OffsetPair offsets{2.0 * rng.uniform(-40, 40),
                             2.0 * (rng.uniform(-8, 9) + c.upwardBias)};
    const Placement p = placePair(expected.size(), size, offsets, maxOffset);
    maxOffset = p.maxOffset;
    if (!p.fits) {
      ++misfits;
      continue;
    }
    ++fitted;
    expected = testing::composeOnNewCanvas(expected, second, p);
    canvas.add(second, p);
    // Memory made ready for the next image changes nothing.
    canvas.prepareColumns(1 + i * 37 % 200);
    if (i == 0 && !c.scale.empty()) {
      const cv::Mat scale = randomImage(rng, c.scale);
      expected = testing::withScaleOnNewCanvas(scale, expected);
      canvas.prependScale(scale);
    }
    ASSERT_TRUE(testing::sameImage(canvas.view(), expected)) << "pair " << i;
  }
  EXPECT_GE(fitted, 8);
  if (c.heightSpread > 0) {
    EXPECT_GT(misfits, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CanvasAgainstNewCanvases,
    ::testing::Values(
        SequenceCase{"equal_heights", 1, 40, 0, 0, {}},
        SequenceCase{"varying_heights", 2, 60, 12, 0, {}},
        SequenceCase{"climbing_past_the_headroom", 3, 60, 0, -6, {}},
        SequenceCase{"sinking", 4, 60, 4, 6, {}},
        SequenceCase{"tall_scale_image", 5, 40, 6, 0, {30, 150}},
        SequenceCase{"short_scale_image", 6, 40, 6, -2, {30, 20}}),
    [](const auto& info) { return std::string(info.param.label); });

struct ExtendCase {
  const char* label;
  int reserved;  // columns the canvas starts with room for
  int columns;   // black columns added
};
void PrintTo(const ExtendCase& c, std::ostream* os) { *os << c.label; }

class ExtendRight : public ::testing::TestWithParam<ExtendCase> {};

// A composite that was wider once (its stale columns hold pixels) gains
// black columns at its right end, in place or in a moved canvas.
TEST_P(ExtendRight, AddsBlackColumnsAfterTheComposite) {
  cv::RNG rng(3);
  const cv::Mat first = randomImage(rng, cv::Size(200, 80));
  const cv::Mat second = randomImage(rng, cv::Size(120, 80));
  CompositeCanvas canvas;
  canvas.start(first, GetParam().reserved);
  // A placement whose seam lies left of the first image's end, so that the
  // first image's last columns stay behind the composite's end.
  const Placement narrower =
      placePair(first.size(), second.size(), {-100.0, 0.0}, 0);
  ASSERT_TRUE(narrower.fits);
  ASSERT_LT(narrower.canvas.width, first.cols);
  canvas.add(second, narrower);
  const cv::Mat before = canvas.view().clone();
  canvas.extendRight(GetParam().columns);
  const cv::Mat after = canvas.view();
  ASSERT_EQ(after.cols, before.cols + GetParam().columns);
  ASSERT_EQ(after.rows, before.rows);
  EXPECT_TRUE(testing::sameImage(after.colRange(0, before.cols), before));
  EXPECT_TRUE(testing::allBlack(after.colRange(before.cols, after.cols)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendRight,
    ::testing::Values(ExtendCase{"within_the_reserved_room", 600, 50},
                      ExtendCase{"beyond_it", 200, 300},
                      ExtendCase{"nothing", 600, 0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
