#include "stitcher/tiff/lzw_strip.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "stitcher/tiff/layout.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

enum class Content {
  Constant,
  Gradient,
  Noise,        // uniform: LZW cannot shrink it
  Walk,         // a random walk of small steps, like a photograph's rows
  Mixed,        // stretches of a gentle walk between stretches of noise
  SparseNoise,  // a flat row with a noisy sample here and there
  Bursts        // stretches of flat samples between stretches of sparse noise
};

// Strip rows in BGR order, rows stride bytes apart (any bytes after a row's
// pixels are filler the encoder must not read).
struct Strip {
  std::vector<std::uint8_t> bytes;
  BgrRows rows;
};

Strip makeStrip(std::size_t pixels, std::size_t rows, std::size_t padding,
                Content content, int step, std::uint32_t seed) {
  Strip strip;
  const std::size_t stride = 3 * pixels + padding;
  strip.bytes.assign(stride * rows, 0xA5);
  std::mt19937 random(seed);
  const auto uniform = [&] { return static_cast<int>(random() & 255); };
  int walk[3] = {uniform(), uniform(), uniform()};
  for (std::size_t y = 0; y < rows; ++y) {
    std::uint8_t* row = strip.bytes.data() + y * stride;
    for (std::size_t i = 0; i < 3 * pixels; ++i) {
      const std::size_t x = i / 3;
      int& value = walk[i % 3];
      const int stepped =
          value + static_cast<int>(random() % (2 * step + 1)) - step;
      switch (content) {
        case Content::Constant:
          value = 40 + 70 * static_cast<int>(i % 3);
          break;
        case Content::Gradient:
          value = static_cast<int>(x * (i % 3 + 1) + 7 * y);
          break;
        case Content::Noise:
          value = uniform();
          break;
        case Content::Walk:
          value = stepped;
          break;
        case Content::Mixed:
          value = (x / 3000) % 2 == 0 ? stepped : uniform();
          break;
        case Content::SparseNoise:
          value = random() % 50 == 0 ? uniform() : 128;
          break;
        case Content::Bursts:
          value = (x / 4000) % 2 == 0 || random() % (step + 1) != 0 ? 128
                                                                    : uniform();
          break;
      }
      row[i] = static_cast<std::uint8_t>(value);
    }
  }
  strip.rows = {strip.bytes.data(), stride, pixels, rows};
  return strip;
}

std::vector<std::uint8_t> ourBytes(LzwStripEncoder& encoder,
                                   const Strip& strip) {
  std::vector<std::uint8_t> out = {0x11, 0x22};  // appended after these
  const std::size_t size = encoder.encode(strip.rows, out);
  EXPECT_EQ(size, out.size() - 2);
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[1], 0x22);
  out.erase(out.begin(), out.begin() + 2);
  return out;
}

// What libtiff writes for the strip: a one-strip TIFF written and read back.
std::vector<std::uint8_t> libtiffBytes(const Strip& strip,
                                       const std::string& path) {
  const BgrRows& rows = strip.rows;
  std::vector<std::uint8_t> rgb;
  for (std::size_t y = 0; y < rows.rows; ++y) {
    const std::uint8_t* row = rows.first + y * rows.stride;
    for (std::size_t x = 0; x < rows.pixels; ++x) {
      rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  TiffLayout layout = tiffLayout(static_cast<std::uint32_t>(rows.pixels),
                                 static_cast<std::uint32_t>(rows.rows));
  layout.rowsPerStrip = layout.height;
  TIFF* out = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(applyTiffLayout(out, layout));
  EXPECT_EQ(TIFFWriteEncodedStrip(out, 0, rgb.data(),
                                  static_cast<tmsize_t>(rgb.size())),
            static_cast<tmsize_t>(rgb.size()));
  TIFFClose(out);

  TIFF* in = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(in, nullptr);
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(TIFFRawStripSize(in, 0)));
  EXPECT_EQ(TIFFReadRawStrip(in, 0, bytes.data(),
                             static_cast<tmsize_t>(bytes.size())),
            static_cast<tmsize_t>(bytes.size()));
  TIFFClose(in);
  return bytes;
}

// The first offset where a and b differ, or the shorter one's size.
std::size_t firstDifference(const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b) {
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                    b.begin())
          .first -
      a.begin());
}

void expectLibtiffBytes(LzwStripEncoder& encoder, const Strip& strip,
                        const TemporaryFolder& folder) {
  const std::vector<std::uint8_t> reference =
      libtiffBytes(strip, folder / "reference.tiff");
  const std::vector<std::uint8_t> ours = ourBytes(encoder, strip);
  EXPECT_TRUE(ours == reference)
      << "sizes " << ours.size() << " and " << reference.size()
      << ", first difference at byte " << firstDifference(ours, reference);
}

struct StripCase {
  const char* label;
  std::size_t pixels;
  std::size_t rows;
  Content content;
  int step = 2;  // of the walks
  std::size_t padding = 0;
};

void PrintTo(const StripCase& c, std::ostream* out) { *out << c.label; }

class LzwStripSameAsLibtiff : public ::testing::TestWithParam<StripCase> {};

TEST_P(LzwStripSameAsLibtiff, ByteForByte) {
  const StripCase& c = GetParam();
  const Strip strip = makeStrip(c.pixels, c.rows, c.padding, c.content, c.step,
                                static_cast<std::uint32_t>(c.pixels));
  TemporaryFolder folder;
  LzwStripEncoder encoder;
  expectLibtiffBytes(encoder, strip, folder);
}

// A 158088-pixel row is the width of a long stitched core: 474264 bytes.
INSTANTIATE_TEST_SUITE_P(
    Strips, LzwStripSameAsLibtiff,
    ::testing::Values(
        StripCase{"one pixel", 1, 1, Content::Noise},
        StripCase{"two pixels", 2, 1, Content::Noise},
        StripCase{"short row", 5, 1, Content::Walk},
        StripCase{"hundred pixels", 100, 1, Content::Noise},
        StripCase{"constant short row", 7, 1, Content::Constant},
        StripCase{"constant long row", 158088, 1, Content::Constant},
        StripCase{"gradient", 3001, 1, Content::Gradient},
        StripCase{"gradient, many rows", 53, 51, Content::Gradient},
        StripCase{"noise filling the table twice", 3400, 1, Content::Noise},
        StripCase{"noise filling the table many times", 158088, 1,
                  Content::Noise},
        StripCase{"gentle walk over a core's width", 158088, 1, Content::Walk,
                  1},
        StripCase{"rough walk over a core's width", 158088, 1, Content::Walk,
                  12},
        StripCase{"mixed stretches over a core's width", 158088, 1,
                  Content::Mixed, 3},
        StripCase{"sparse noise over a core's width", 158088, 1,
                  Content::SparseNoise},
        StripCase{"rows apart in memory", 77, 40, Content::Walk, 5, 13},
        StripCase{"noise in many rows", 53, 51, Content::Noise},
        StripCase{"flat and sparse noise in turn, restarts on the ratio",
                  158088, 1, Content::Bursts, 49},
        StripCase{"denser bursts, restarts on the ratio and a full table",
                  158088, 1, Content::Bursts, 19}));

// The one-row strip whose samples differ from the pixel before's by
// differences (three per pixel, in RGB order).
Strip stripOfDifferences(const std::vector<std::uint8_t>& differences) {
  Strip strip;
  const std::size_t pixels = differences.size() / 3;
  std::vector<std::uint8_t> rgb(differences);
  for (std::size_t i = 3; i < rgb.size(); ++i) rgb[i] += rgb[i - 3];
  strip.bytes.resize(rgb.size());
  for (std::size_t x = 0; x < pixels; ++x) {
    for (std::size_t c = 0; c < 3; ++c) {
      strip.bytes[3 * x + c] = rgb[3 * x + 2 - c];
    }
  }
  strip.rows = {strip.bytes.data(), 3 * pixels, pixels, 1};
  return strip;
}

// The ratio is looked at on the first new string at or past the checkpoint,
// which counts the bytes since the last clear code, and a new start leaves
// the checkpoint where it was. A byte never seen before starts a new string
// where it stands, so such marks put a look, or its absence, at one exact
// byte: a count off by one moves a new start and changes the codes.
TEST(LzwStripEncoder, LooksAtTheRatioOnTheExactByte) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> differences(72000, 0);
  const auto sprinkle = [&](std::size_t from, std::size_t to, unsigned every) {
    for (std::size_t i = from; i < to; ++i) {
      if (random() % every == 0) differences[i] = 1 + random() % 40;
    }
  };
  // Counted from one: the first look at byte 10000; the ratio has fallen
  // by byte 20000, so the table starts anew there, with its next look at
  // 20000 + 30000 (the checkpoint stays at 30000); then a look at 60000.
  sprinkle(10000, 19999, 30);
  sprinkle(20000, 49998, 100);
  sprinkle(49999, 72000, 30);
  differences[9999] = 250;
  differences[19999] = 251;
  differences[49998] = 252;
  differences[59998] = 253;
  TemporaryFolder folder;
  LzwStripEncoder encoder;
  expectLibtiffBytes(encoder, stripOfDifferences(differences), folder);
}

// One encoder for every strip, as a writer's thread uses it: what it keeps
// from a strip must not change the next one. Lengths from one pixel to a few
// rows of a core's width, entropy from flat to noise.
TEST(LzwStripEncoder, RandomStripsInTurnAreLibtiffsBytes) {
  TemporaryFolder folder;
  LzwStripEncoder encoder;
  std::mt19937 random(20261218);
  const Content contents[] = {Content::Walk,     Content::Mixed,
                              Content::Noise,    Content::SparseNoise,
                              Content::Constant, Content::Bursts};
  const int steps[] = {0, 1, 2, 4, 8, 32, 128};
  for (int i = 0; i < 60; ++i) {
    const double exponent = std::uniform_real_distribution<>(0, 5.3)(random);
    const auto pixels = static_cast<std::size_t>(std::pow(10.0, exponent));
    const std::size_t rows = 1 + random() % (pixels < 5000 ? 6 : 2);
    const Content content = contents[random() % std::size(contents)];
    const int step = steps[random() % std::size(steps)];
    SCOPED_TRACE(testing::Message()
                 << "strip " << i << ": " << pixels << " x " << rows
                 << " pixels, content " << static_cast<int>(content)
                 << ", step " << step);
    const Strip strip =
        makeStrip(pixels, rows, random() % 4, content, step, random());
    expectLibtiffBytes(encoder, strip, folder);
  }
}

}  // namespace
}  // namespace pellmora
