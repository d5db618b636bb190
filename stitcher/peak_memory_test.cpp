/*
 * Checks the memory estimate against known sizes, the choice of the number of searches at the
 * exact edges of the limit, and the reading of sizes from JPEG headers. The limits are computed
 * with estimatePeak from the inputs that searchesThatFit should gather, so the edges move along
 * when the constants of the estimate change.
 */
#include "stitcher/peak_memory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "image/image_file.h"
#include "stitcher/test_fixtures.h"

namespace pellmora {
namespace {

using testing::jpegClaiming;
using testing::writeBytes;

constexpr std::uint64_t kGB = 1'000'000'000;

// A keypoint search over a 24-megapixel frame's strip holds about half a
// gigabyte; the composite holds every image, the decoded ones a few.
TEST(PeakMemory, CountsTheSearchesTheCompositeAndTheDecodedImages) {
  const PeakMemory one = estimatePeak({6000, 4000}, 10'000'000, 40, 1, 4);
  EXPECT_NEAR(static_cast<double>(one.search) / kGB, 0.49, 0.01);
  EXPECT_EQ(one.composite, 40u * 72'000'000u);
  // Only a lower bound, the two images of a pair, so the number of images held ahead can change
  // without breaking the test.
  EXPECT_GE(one.decoded, 2u * 72'000'000u);
  const PeakMemory three = estimatePeak({6000, 4000}, 10'000'000, 40, 3, 4);
  // The two estimates may differ in nothing but the two extra searches.
  EXPECT_EQ(three.total() - one.total(), 2 * one.search);
  // A 30000 x 30000 frame: a search alone needs more than most machines.
  EXPECT_GT(estimatePeak({30000, 30000}, 1000, 2, 1, 4).search, 18 * kGB);
}

// The expected result also selects the limit that the test sets.
struct LimitCase {
  const char* label;
  int searchesFitting;  // 0: none
};

class SearchesThatFit : public ::testing::TestWithParam<LimitCase> {};

// The limit is set at the edge of what each number of searches needs.
TEST_P(SearchesThatFit, FollowTheLimitAndNameTheImageWhenNoneFits) {
  const TemporaryFolder dir;
  const std::vector<std::string> paths = {dir / "a.jpg", dir / "bomb.jpg",
                                          dir / "notes.jpg"};
  writeBytes(paths[0], jpegClaiming(6000, 4000));
  writeBytes(paths[1], jpegClaiming(30000, 30000));
  // Has no size to offer, yet still counts as one of the 3 images of the estimate.
  writeBytes(paths[2], {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
  // The estimate uses the longest file, so bomb.jpg must be no shorter than the others for the
  // limits to be exact.
  const std::uint64_t fileBytes = std::filesystem::file_size(paths[1]);
  const auto need = [&](int searches) {
    return estimatePeak({30000, 30000}, fileBytes, 3, searches, 4).total();
  };
  const int fitting = GetParam().searchesFitting;
  // A peak equal to the limit still fits; one byte less than three searches need drops the answer
  // to one, and one byte less than a single search needs leaves none.
  const std::uint64_t limit = fitting == 3   ? need(3)
                              : fitting == 1 ? need(3) - 1
                                             : need(1) - 1;
  if (fitting > 0) {
    EXPECT_EQ(searchesThatFit(paths, 3, 4, limit), fitting);
    return;
  }
  try {
    searchesThatFit(paths, 3, 4, limit);
    ADD_FAILURE() << "no shortage";
  } catch (const MemoryShortage& shortage) {
    const std::string message = shortage.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that stops before the separate figures.
    EXPECT_EQ(
        message.rfind("not enough memory to stitch 3 images: " + paths[1] +
                          " has 30000 x 30000 pixels, and "
                          "the stitch would need about " +
                          byteCount(static_cast<double>(need(1))) +
                          ": decoded images ",
                      0),
        0u)
        << message;
    EXPECT_TRUE(message.ends_with(", more than the " +
                                  byteCount(static_cast<double>(limit)) +
                                  " this process may use"))
        << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, SearchesThatFit,
                         ::testing::Values(LimitCase{"AllSearches", 3},
                                           LimitCase{"OneAtATime", 1},
                                           LimitCase{"NotEvenOne", 0}),
                         [](const auto& info) { return info.param.label; });

// The header may follow Exif blocks of many kilobytes.
TEST(ImageSize, IsReadFromTheHeaderAlonePastLargeBlocks) {
  const TemporaryFolder dir;
  std::vector<uchar> jpeg = jpegClaiming(7000, 5000);
  // The length field 0xFFF0 is 65520 and counts its own two bytes but not the two of the marker,
  // so the block takes 65522 bytes.
  std::vector<uchar> block = {0xFF, 0xEF, 0xFF, 0xF0};  // APP15, 65520 long
  block.resize(65522, 0);
  // Each block goes in right after the two-byte start marker, pushing the size header back by
  // 196566 bytes in all.
  for (int i = 0; i < 3; ++i)
    jpeg.insert(jpeg.begin() + 2, block.begin(), block.end());
  writeBytes(dir / "blocks.jpg", jpeg);
  EXPECT_EQ(readImageSize(dir / "blocks.jpg"), cv::Size(7000, 5000));
  writeBytes(dir / "text.jpg", {'n', 'o', 't'});
  // Text gives an empty size here, not an exception.
  EXPECT_EQ(readImageSize(dir / "text.jpg"), cv::Size());
}

}  // namespace
}  // namespace pellmora
