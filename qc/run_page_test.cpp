/*
 * Checks the run page, the name of its copy to mail and the base64 encoder from the outside: QC
 * pictures are written to a temporary folder, the page is built as a string, and its attributes
 * are read back by plain text search. Pictures carried inside are decoded to pixels again, so that
 * size, place and colour are compared rather than bytes. The decoder here is written apart from
 * the encoder it checks, so that a round trip means something.
 */
#include "qc/run_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "qc/embedded_picture.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

// The bytes that the base64 `text` stands for, as a browser reads them.
std::string fromBase64(const std::string& text) {
  // A digit's place in this string is its six-bit value, so find() decodes it: 'Z' is 25, 'g' is
  // 32.
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned group = 0;
  int bits = 0;
  for (const char c : text) {
    // Padding ends the text. The bits still waiting in the group are filler and are dropped: four
    // of them after "Zg==".
    if (c == '=') break;
    const std::size_t digit = kDigits.find(c);
    if (digit == std::string::npos) throw std::runtime_error("not base64");
    // The group is never cleared: spent bits move up and out of the unsigned value, and the mask
    // below hides those still there. For "Zg==" it becomes 25 * 64 + 32 = 1632 with 12 bits
    // waiting; shifted right by 4 that gives 102, the letter f.
    group = group << 6 | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xff);
    }
  }
  return bytes;
}

struct Base64Case {
  const char* bytes;
  const char* text;
};

// The test vectors of RFC 4648, section 10: every length of the last group.
TEST(Base64, WritesTheStandardsVectors) {
  for (const Base64Case& c : std::vector<Base64Case>{{"", ""},
                                                     {"f", "Zg=="},
                                                     {"fo", "Zm8="},
                                                     {"foo", "Zm9v"},
                                                     {"foob", "Zm9vYg=="},
                                                     {"fooba", "Zm9vYmE="},
                                                     {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64(c.bytes), c.text) << c.bytes;
  }
  // The 256 byte values include zero, which a C string could not carry, and those whose char may
  // be negative. Since 256 = 3 * 85 + 1, the text also ends in a padded group.
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  EXPECT_EQ(fromBase64(base64(every)), every);
}

TEST(MailablePagePath, LiesBesideThePage) {
  // The page's own extension is kept, ".html" is added where there is none, and only the last dot
  // of the name counts, so ".v2" stays in the stem.
  EXPECT_EQ(mailablePagePath("night.html"), "night_with_pictures.html");
  EXPECT_EQ(mailablePagePath("out/run.htm"), "out/run_with_pictures.htm");
  EXPECT_EQ(mailablePagePath("out/run"), "out/run_with_pictures.html");
  EXPECT_EQ(mailablePagePath("../out/run.v2.html"),
            "../out/run.v2_with_pictures.html");
}

// Every value of `attribute` on the page.
std::vector<std::string> attributes(const std::string& page,
                                    const std::string& attribute) {
  // The leading space keeps a longer name that ends in the same letters, such as "data-width" for
  // "width", from matching.
  const std::string start = " " + attribute + "=\"";
  std::vector<std::string> values;
  for (std::size_t at = page.find(start); at != std::string::npos;
       at = page.find(start, at)) {
    // Moving past the match to the value also makes the next search start further on; without it
    // the loop would find the same place for ever.
    at += start.size();
    const std::size_t end = page.find('"', at);
    values.push_back(page.substr(at, end - at));
  }
  return values;
}

struct PageCase {
  const char* label;
  PagePictures pictures;
  int pictureWidth;  // of the QC pictures written
  int shownWidth;    // what the page says
  bool anyRelative;  // links to files beside the page
};
// GoogleTest finds this by argument-dependent lookup and shows the label of a failing case instead
// of the struct's raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.label; }

class RunPageText : public ::testing::TestWithParam<PageCase> {
 protected:
  // Two folders with QC pictures of a dark ground and a green stripe, and a
  // third whose picture is gone.
  std::vector<RunPageFolder> folders(int width) {
    std::vector<RunPageFolder> all;
    for (const std::string name : {"C1", "C 2", "Gone"}) {
      RunPageFolder folder;
      folder.folder = name;
      folder.verdict = "good";
      folder.summary = name + ": stitched 1 of 1 pairs";
      folder.outputPath = (folder_.path() / name / (name + ".tiff")).string();
      folder.logPath = (folder_.path() / name / (name + "_log.txt")).string();
      folder.qcPicturePath =
          (folder_.path() / name / (name + "_qc.png")).string();
      folder.qcPictureWidth = width;
      folder.qcPictureHeight = width / 2;
      // "Gone" keeps its picture path and size but gets no file, so the page has to cope with a
      // picture that cannot be read.
      if (name != "Gone") {
        std::filesystem::create_directories(folder_.path() / name);
        // OpenCV orders channels blue, green, red, so the stripe has 190 in channel 1 against 32
        // in the ground. It fills the second quarter of the width: columns 200 to 399 of 800.
        cv::Mat picture(width / 2, width, CV_8UC3, cv::Scalar::all(32));
        picture.colRange(width / 4, width / 2).setTo(cv::Scalar(70, 190, 70));
        // An ASSERT cannot stand here, as it returns without a value and this function has one to
        // return.
        EXPECT_TRUE(cv::imwrite(folder.qcPicturePath, picture));
      }
      all.push_back(folder);
    }
    return all;
  }

  std::string pagePath() const {
    return (folder_.path() / "night.html").string();
  }

  TemporaryFolder folder_;
};

// The linked page links the pictures and files where they lie and loads every
// picture with the page; the copy to mail carries each picture, reduced when
// wide, and points nowhere outside itself.
TEST_P(RunPageText, LinksOrCarriesThePictures) {
  const PageCase& c = GetParam();
  RunPageHeading heading;
  heading.started = "2026-05-04T13:02:09Z";
  heading.reportPath = (folder_.path() / "run.json").string();
  // folders() writes the pictures while the arguments are evaluated, so they are on disk before
  // the page is built.
  const std::string page =
      runPageHtml(heading, folders(c.pictureWidth), pagePath(), c.pictures);

  EXPECT_EQ(page.find("loading=\"lazy\""), std::string::npos);
  const std::vector<std::string> sources = attributes(page, "src");
  const std::vector<std::string> widths = attributes(page, "width");
  const std::vector<std::string> heights = attributes(page, "height");
  // An address starting with "#f" is a jump within the page; anything else counts as pointing out
  // of it.
  bool relative = false;
  for (const std::string& href : attributes(page, "href")) {
    if (href.rfind("#f", 0) != 0) relative = true;
  }
  EXPECT_EQ(relative, c.anyRelative);
  if (c.pictures == PagePictures::Linked) {
    // Linking does not need the picture to be readable, so the missing one is still among the
    // three.
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0], "C1/C1_qc.png");
    EXPECT_EQ(sources[1], "C%202/C%202_qc.png");
    EXPECT_NE(page.find("<a href=\"night_with_pictures.html\">"),
              std::string::npos);
    return;
  }
  // The picture that is gone is named, the others carried.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_NE(page.find("cannot read"), std::string::npos);
  EXPECT_NE(page.find("Gone_qc.png"), std::string::npos);
  // Widths are paired with sources by index below, so their number must be right before the loop
  // reads them.
  ASSERT_EQ(widths.size(), 2u);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string prefix = "data:image/jpeg;base64,";
    // Stops before other text reaches the decoder, which would throw. The message is cut to 40
    // characters because a carried picture is very long.
    ASSERT_EQ(sources[i].rfind(prefix, 0), 0u) << sources[i].substr(0, 40);
    const std::string bytes = fromBase64(sources[i].substr(prefix.size()));
    const cv::Mat picture = cv::imdecode(
        std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << i;
    EXPECT_EQ(picture.cols, c.shownWidth);
    EXPECT_EQ(std::to_string(picture.cols), widths[i]);
    EXPECT_EQ(std::to_string(picture.rows), heights[i]);
    // Its stripe is where it was, in its colour.
    const cv::Vec3b stripe =
        picture.at<cv::Vec3b>(picture.rows / 2, picture.cols * 3 / 8);
    // Column 3/8 is the middle of the stripe and 3/4 lies in the ground, at whatever width the
    // picture was reduced to. The margin of 12 leaves room for JPEG loss and resampling.
    EXPECT_NEAR(stripe[1], 190, 12);
    EXPECT_NEAR(
        picture.at<cv::Vec3b>(picture.rows / 2, picture.cols * 3 / 4)[1], 32,
        12);
  }
  EXPECT_NE(page.find("<span class=\"file\">" + heading.reportPath),
            std::string::npos);
}

// The widths lie on both sides of the reduction: 2350 has to shrink to kEmbeddedPictureWidth, 800
// stays. Labels become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, RunPageText,
    ::testing::Values(PageCase{"linked", PagePictures::Linked, 2350, 2350,
                               true},
                      PageCase{"carried_reduced", PagePictures::Inside, 2350,
                               kEmbeddedPictureWidth, false},
                      PageCase{"carried_narrow_as_it_is", PagePictures::Inside,
                               800, 800, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
