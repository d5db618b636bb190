/*
 * Draws one picture that sums up a stitched core: a heading with counts and a colour key, the
 * whole core reduced and cut into lines, and a captioned panel for each pair. A Renderer first
 * plans which output block each seam shows, which tells it what part of each source image to
 * decode, then decodes in parallel and composes from memory. The same plan and decoding also serve
 * seamViews, which returns the bare views. Judgements are matched to pairs by index, so checkCore
 * runs before a Renderer is made.
 */
#include "qc/qc_picture.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "common/path_text.h"
#include "common/temporary_file.h"
#include "image/jpeg_region.h"
#include "qc/overview_labels.h"
#include "qc/seam_layout.h"

namespace pellmora {
namespace {

// Layout of the picture, in its pixels.
constexpr int kPanelsPerRow = 6;
constexpr int kGap = 10;
constexpr int kPanelWidth = 380;
// 6 * 380 + 7 * 10 = 2350 pixels. Every band of the picture must have this width, because the
// bands are joined with vconcat.
constexpr int kPictureWidth =
    kPanelsPerRow * kPanelWidth + (kPanelsPerRow + 1) * kGap;
constexpr int kOverviewHeight = 160;  // the core's height on the overview
constexpr int kLabelRow = 17;  // a row of seam numbers above the overview
constexpr int kLineHeight = 18;
constexpr int kCaptionLines = 5;           // at least
constexpr std::size_t kCaptionWidth = 46;  // characters of a caption line
constexpr double kFontScale = kSmallFontScale;
constexpr int kFont = kSmallFont;

const cv::Scalar kBackground(32, 32, 32);
const cv::Scalar kText(235, 235, 235);

// Colours are in OpenCV's blue, green, red order: green for good, orange for suspect, red for
// failed.
cv::Scalar verdictColour(SeamVerdict verdict) {
  switch (verdict) {
    case SeamVerdict::Good:
      return {70, 190, 70};
    case SeamVerdict::Suspect:
      return {0, 150, 255};
    case SeamVerdict::Failed:
      return {50, 50, 230};
  }
  return kText;
}

void write(cv::Mat& picture, const std::string& text, cv::Point at,
           const cv::Scalar& colour = kText, double scale = kFontScale) {
  cv::putText(picture, text, at, kFont, scale, colour, 1, cv::LINE_AA);
}

std::string fileName(const std::string& path) {
  return utf8Text(pathFromUtf8(path).filename());
}

// %g drops trailing zeros, so 12.0 prints as "12" and 0.80 as "0.8"; it keeps six significant
// digits.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// What the picture decodes of one placed image.
struct ImagePieces {
  // In the coordinates of the source file, before any turn; blockPixels has the same orientation,
  // unlike reduced.
  cv::Rect block;  // source block covering every seam view of the image
  cv::Mat blockPixels;
  cv::Mat reduced;  // the whole image reduced, turned like the output
};

// The overview's scale: the core kOverviewHeight pixels high, or, for a core
// too short to fill a line so, as high as fills one (enlarged at most
// kLargestEnlargement times).
constexpr double kLargestEnlargement = 4.0;
// A core of 40000 x 2000 gets 0.08 and is 3200 pixels long, more than one line of 2330. One of
// 10000 x 2000 would be only 800 long, so it gets 0.233 and fills the line. A core 500 wide would
// need 4.66 and is held to 4. An empty core returns early, before the divisions.
double overviewScale(cv::Size covered) {
  if (covered.area() == 0) return 1.0;
  const double line = kPictureWidth - 2 * kGap;
  const double scale =
      std::min(1.0, static_cast<double>(kOverviewHeight) / covered.height);
  if (covered.width * scale >= line) return scale;
  return std::min(kLargestEnlargement, line / covered.width);
}

// The images' reduction for an overview at `scale`: the largest of 8, 4 and
// 2 that keeps as many pixels as the overview shows, or none.
int reductionFor(double scale) {
  // Scale 0.08 allows 8, since 1/8 is 0.125; scale 0.233 needs 4. Above 0.5 the image is decoded
  // at full size.
  for (const int reduction : {8, 4, 2}) {
    if (1.0 / reduction >= scale) return reduction;
  }
  return 1;
}

// `text` broken into lines of at most `width` characters, between words
// where it can be and inside a word longer than a line.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty()) {
      // The extra 1 is the space before the word; the inner min keeps the unsigned subtraction
      // from wrapping when the line is already full. A word that does not fit first ends the
      // current line, then is tried again on an empty one, where it is cut if still too long. The
      // width must be above zero for the cutting to end.
      const std::size_t room =
          line.empty() ? width : width - std::min(width, line.size() + 1);
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        word.clear();
      } else if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      } else {
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      }
    }
  }
  // Empty text still yields one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// `text` with every full path of `paths` shortened to its file name.
std::string withFileNames(std::string text,
                          const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string name = fileName(path);
    // An empty path would match at every position and keep the loop below from ending.
    if (path.empty() || name == path) continue;
    // The search goes on behind the inserted name, so replaced text is not searched again.
    for (std::size_t at = text.find(path); at != std::string::npos;
         at = text.find(path, at + name.size())) {
      text.replace(at, path.size(), name);
    }
  }
  return text;
}

// The output rectangle of `placement`'s visible part.
cv::Rect visibleArea(const ImagePlacement& placement, cv::Range columns) {
  return {columns.start, placement.y, columns.size(), placement.size.height};
}

// Holds the plan and the decoded pixels for one picture. It keeps references to the core and its
// batch, which must outlive it. Call either views() or render(), and only once: planSeamViews
// appends to seamViews_, whose indexes must stay those of the pairs. Planning must come before
// decoding, and decoding before anything is drawn.
class Renderer {
 public:
  explicit Renderer(const QcCore& core)
      : core_(core),
        batch_(*core.batch),
        visible_(visibleColumns(batch_.placements)),
        covered_(coveredSize(batch_.placements)),
        pieces_(batch_.placements.size()),
        scale_(overviewScale(covered_)) {}

  std::vector<cv::Mat> views() {
    planSeamViews();
    decode();
    std::vector<cv::Mat> all;
    for (std::size_t i = 0; i < seamViews_.size(); ++i) {
      // seamView always returns a full kSeamBlockSize canvas; cropping it to the planned block
      // drops the black padding around a smaller one.
      all.push_back(
          seamViews_[i].empty()
              ? cv::Mat()
              : seamView(i)(cv::Rect(cv::Point(), seamViews_[i].size())));
    }
    return all;
  }

  cv::Mat render() {
    planSeamViews();
    decode();
    // An empty core or a batch without pairs gives a part of 0 rows but the usual width and type,
    // which vconcat accepts.
    std::vector<cv::Mat> parts = {heading(), overview(), panels()};
    cv::Mat picture;
    cv::vconcat(parts, picture);
    return picture;
  }

 private:
  // The output block shown for each stitched pair, and what each image must
  // decode for them.
  void planSeamViews() {
    for (std::size_t i = 0; i < batch_.pairs.size(); ++i) {
      const std::optional<std::size_t> second = seamOf(i);
      cv::Rect block;
      if (second) {
        block = seamBlock(batch_.placements, *second, kSeamBlockSize);
        // Every image is tried, not just the pair's two, since others may show inside the block
        // too. An image's seams share one decode: its block grows to the rectangle around all the
        // pieces needed.
        for (std::size_t k = 0; k < batch_.placements.size(); ++k) {
          const cv::Rect source = sourceOf(k, block);
          if (!source.empty()) pieces_[k].block |= source;
        }
      }
      seamViews_.push_back(block);
    }
  }

  cv::Rect sourceOf(std::size_t k, cv::Rect block) const {
    // Clipping to the visible part means that pixels another image covers in the output are not
    // asked for.
    const cv::Rect part =
        block & visibleArea(batch_.placements[k], visible_[k]);
    if (part.empty()) return {};
    return sourceBlock(batch_.placements[k], part, core_.turned);
  }

  void decode() {
    // Each task writes only its own entry of pieces_ and reads the rest, so no lock is needed. The
    // reduced image is turned here once; the block stays as in the file, because sourceBlock gives
    // its rectangles in that orientation.
    tbb::parallel_for(std::size_t(0), pieces_.size(), [&](std::size_t k) {
      const std::string& path = batch_.placements[k].path;
      ImagePieces& pieces = pieces_[k];
      pieces.reduced = decodeReduced(path, reductionFor(scale_));
      if (core_.turned && !pieces.reduced.empty()) {
        cv::rotate(pieces.reduced, pieces.reduced,
                   cv::ROTATE_90_COUNTERCLOCKWISE);
      }
      if (!pieces.block.empty()) {
        pieces.blockPixels = decodeBlock(path, pieces.block);
      }
    });
  }

  cv::Mat heading() const {
    int failed = 0, suspect = 0;
    for (const PairJudgement& j : core_.judgements) {
      // Each comparison adds 1 when true. Every pair not judged Failed counts as stitched in the
      // heading, suspect ones included.
      failed += j.verdict == SeamVerdict::Failed;
      suspect += j.verdict == SeamVerdict::Suspect;
    }
    const int pairs = static_cast<int>(batch_.pairs.size());
    cv::Mat band(56, kPictureWidth, CV_8UC3, kBackground);
    write(band,
          core_.name + ": stitched " + std::to_string(pairs - failed) + " of " +
              std::to_string(pairs) + " pairs (" + std::to_string(failed) +
              " failed, " + std::to_string(suspect) + " suspect)",
          {kGap, 34}, kText, 0.8);
    int x = kPictureWidth - 420;
    for (const SeamVerdict v :
         {SeamVerdict::Good, SeamVerdict::Suspect, SeamVerdict::Failed}) {
      cv::rectangle(band, cv::Rect(x, 20, 16, 16), verdictColour(v),
                    cv::FILLED);
      write(band, verdictName(v), {x + 22, 34});
      x += 120;
    }
    return band;
  }

  // The whole core at the overview's scale, cut into lines, each with the
  // numbers of its seams above it and their marks across it.
  cv::Mat overview() const {
    if (covered_.area() == 0) return cv::Mat(0, kPictureWidth, CV_8UC3);
    const double scale = scale_;
    const auto at = [scale](int v) {
      return static_cast<int>(std::lround(v * scale));
    };
    const int stripWidth = std::max(1, at(covered_.width));
    const int imageRows = std::max(1, at(covered_.height));
    std::vector<OverviewLabel> labels;
    std::vector<std::pair<int, cv::Scalar>> marks;
    for (std::size_t i = 0; i < batch_.pairs.size(); ++i) {
      const std::optional<int> column = markColumn(i);
      if (!column) continue;
      const cv::Scalar colour = verdictColour(core_.judgements[i].verdict);
      // A failed last pair can be marked at the end of its first image, one column past the strip;
      // the clamp brings it back onto the last column.
      const int x = std::clamp(at(*column), 0, stripWidth - 1);
      marks.emplace_back(x, colour);
      // A failed pair's mark may be where the next seam lies: its number
      // goes to the left of the mark, the next seam's to the right.
      labels.push_back({std::to_string(i + 1), colour, x,
                        core_.judgements[i].verdict == SeamVerdict::Failed});
    }
    // Stays black wherever no image is drawn.
    cv::Mat core(imageRows, stripWidth, CV_8UC3, cv::Scalar::all(0));
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const ImagePlacement& p = batch_.placements[k];
      if (pieces_[k].reduced.empty() || visible_[k].empty()) continue;
      cv::Mat small;
      cv::resize(pieces_[k].reduced, small,
                 cv::Size(std::max(1, at(p.size.width)),
                          std::max(1, at(p.size.height))),
                 0, 0, cv::INTER_AREA);
      // Both edges are rounded separately and the width is their difference, so neighbours meet
      // without a gap. At scale 0.08, columns 0 to 1006 and 1006 to 2012 become 0 to 80 and 80 to
      // 161; rounding the width 1006 itself would give 80 twice and leave a column black.
      const cv::Rect target(at(visible_[k].start), at(p.y),
                            at(visible_[k].end) - at(visible_[k].start),
                            small.rows);
      // The same area within the reduced image. Rounding can push it past that image's edge, or
      // the target past the core's: at scale 0.5, y 1 and height 1 each round up to 1 and reach
      // row 2, while a core 2 high has only 1 row. Hence the two intersections before the copy.
      const cv::Rect source(target.x - at(p.x), 0, target.width, small.rows);
      const cv::Rect fits = source & cv::Rect(0, 0, small.cols, small.rows);
      const cv::Rect placed =
          cv::Rect(target.tl() + (fits.tl() - source.tl()), fits.size()) &
          cv::Rect(0, 0, core.cols, core.rows);
      if (placed.empty()) continue;
      small(cv::Rect(fits.tl(), placed.size())).copyTo(core(placed));
    }
    // After the images, so that they do not paint over the outlines.
    markDamagedImages(core, at);
    return cutIntoLines(core, marks, std::move(labels));
  }

  cv::Mat cutIntoLines(const cv::Mat& core,
                       const std::vector<std::pair<int, cv::Scalar>>& marks,
                       std::vector<OverviewLabel> labels) const {
    const int lineWidth = kPictureWidth - 2 * kGap;
    // Rounded up: a strip of 3200 columns takes two lines of 2330, the second holding 870.
    const int lines = (core.cols + lineWidth - 1) / lineWidth;
    const std::vector<int> rows = layOutLabels(labels, lineWidth, lines);
    std::vector<cv::Mat> parts;
    for (int n = 0; n < lines; ++n) {
      const int start = n * lineWidth;
      const int width = std::min(lineWidth, core.cols - start);
      // One row of numbers makes the band 22 high: the text's baseline is at 15 and the marks
      // start at 18, just below it. Further rows push the core down by kLabelRow each.
      const int band = rows[n] * kLabelRow + 5;
      cv::Mat line(band + core.rows + kGap, kPictureWidth, CV_8UC3,
                   kBackground);
      core.colRange(start, start + width)
          .copyTo(line(cv::Rect(kGap, band, width, core.rows)));
      for (const auto& [x, colour] : marks) {
        // Marks are in strip columns and need shifting by start; the labels' x is already relative
        // to their line.
        if (x < start || x >= start + width) continue;
        cv::line(line, {kGap + x - start, band - 4},
                 {kGap + x - start, band + core.rows - 1}, colour, 2);
      }
      for (const OverviewLabel& label : labels) {
        if (label.line != n) continue;
        write(line, label.text,
              {kGap + label.x, (label.row + 1) * kLabelRow - 2}, label.colour);
      }
      parts.push_back(line);
    }
    cv::Mat all;
    cv::vconcat(parts, all);
    return all;
  }

  // Frames the decoder warned of, outlined on the overview and named.
  template <typename Scaled>
  void markDamagedImages(cv::Mat& core, const Scaled& at) const {
    const cv::Scalar colour = verdictColour(SeamVerdict::Suspect);
    for (std::size_t k = 0; k < batch_.placements.size(); ++k) {
      // An image hidden entirely in the output is not outlined, even if it is damaged.
      if (!damaged(batch_.placements[k].path) || visible_[k].empty()) continue;
      const ImagePlacement& p = batch_.placements[k];
      const cv::Rect area(at(visible_[k].start), at(p.y),
                          at(visible_[k].end) - at(visible_[k].start),
                          at(p.size.height));
      cv::rectangle(core, area & cv::Rect(0, 0, core.cols, core.rows), colour,
                    2);
      write(core, "damaged", area.tl() + cv::Point(6, 18), colour);
    }
  }

  bool damaged(const std::string& path) const {
    // Damage is recorded with the pairs, so an image is looked up across all of them.
    for (const PairResult& pair : batch_.pairs) {
      for (const ImageDamage& image : pair.damagedImages) {
        if (image.path == path) return true;
      }
    }
    return false;
  }

  // The placement of pair i's second image when it has a seam: it was
  // placed after another image, stitched or (a failed pair in the accurate
  // mode) at the core's usual step.
  std::optional<std::size_t> seamOf(std::size_t i) const {
    const auto k = placementOf(batch_.placements, batch_.pairs[i].second);
    // The image placed first starts the core and has nothing on its left to form a seam with.
    if (k && *k > 0) return k;
    return std::nullopt;
  }

  // Where pair i is marked on the overview: its seam, or when it left none,
  // the right end of its first image's visible part.
  std::optional<int> markColumn(std::size_t i) const {
    const PairResult& pair = batch_.pairs[i];
    if (const auto k = seamOf(i)) return batch_.placements[*k].visibleX;
    // A stitched pair without a seam gets no mark, and so no number on the overview.
    if (pair.stitched) return std::nullopt;
    if (const auto k = placementOf(batch_.placements, pair.first)) {
      return visible_[*k].end;
    }
    return std::nullopt;
  }

  // The full-size view across pair i's seam, as the output image shows it.
  cv::Mat seamView(std::size_t i) const {
    const cv::Rect block = seamViews_[i];
    cv::Mat view(kSeamBlockSize, CV_8UC3, cv::Scalar::all(0));
    if (block.empty()) return view;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const cv::Rect part =
          block & visibleArea(batch_.placements[k], visible_[k]);
      if (part.empty() || pieces_[k].blockPixels.empty()) continue;
      // The rectangle sourceBlock gives is relative to the whole file; subtracting the block's
      // corner makes it relative to blockPixels.
      const cv::Rect source =
          sourceBlock(batch_.placements[k], part, core_.turned) -
          pieces_[k].block.tl();
      const cv::Rect inside =
          source & cv::Rect(0, 0, pieces_[k].blockPixels.cols,
                            pieces_[k].blockPixels.rows);
      // If fewer pixels were decoded than planned, the part is left black rather than filled from
      // the wrong place.
      if (inside != source) continue;
      cv::Mat pixels = pieces_[k].blockPixels(source);
      if (core_.turned) {
        cv::rotate(pixels, pixels, cv::ROTATE_90_COUNTERCLOCKWISE);
      }
      pixels.copyTo(view(part - block.tl()));
    }
    return view;
  }

  std::vector<std::string> caption(std::size_t i) const {
    const PairResult& pair = batch_.pairs[i];
    const PairJudgement& judged = core_.judgements[i];
    std::vector<std::string> lines = {std::to_string(i + 1) + "  " +
                                      fileName(pair.first) + " | " +
                                      fileName(pair.second)};
    // The default mode places by the SIFT median in whole steps; the
    // accurate mode names its method for every image it placed.
    const bool accurate = !batch_.positions.empty();
    std::string placing = pair.method ? placementMethodName(*pair.method)
                          : accurate  ? "not placed"
                                      : "SIFT";
    if (pair.offsets) {
      placing += "  x " + number(pair.offsets->x_offset) + "  y " +
                 number(pair.offsets->y_offset);
    }
    lines.push_back(placing);
    std::string figures;
    // Phase figures take precedence over match counts. phasePeak is read unchecked, so it must be
    // set whenever phaseClarity is; the same holds for spreadY and spreadX below. Rounding
    // shortens the text: a peak of 0.8372 prints as 0.84.
    if (pair.quality && pair.quality->phaseClarity) {
      figures = "peak " +
                number(std::round(*pair.quality->phasePeak * 100) / 100) +
                "  clarity " +
                number(std::round(*pair.quality->phaseClarity * 10) / 10);
    } else if (pair.quality) {
      figures = "matches " + std::to_string(pair.quality->goodMatches);
      if (pair.quality->spreadX) {
        figures += "  spread " +
                   number(std::round(*pair.quality->spreadX * 10) / 10) + "/" +
                   number(std::round(*pair.quality->spreadY * 10) / 10);
      }
    }
    // Added even when empty, so that the verdict starts on the fourth line in every panel.
    lines.push_back(figures);
    std::string verdict = "good";
    if (judged.verdict == SeamVerdict::Failed) {
      // Paths are shortened before wrapping; once broken across lines they could no longer be
      // found.
      verdict =
          "failed: " + withFileNames(pair.failure, {pair.first, pair.second});
    } else if (judged.verdict == SeamVerdict::Suspect) {
      verdict = "suspect:";
      for (std::size_t r = 0; r < judged.reasons.size(); ++r) {
        verdict += " " + judged.reasons[r] +
                   (r + 1 < judged.reasons.size() ? "," : "");
      }
    }
    for (const std::string& line : wrapped(verdict, kCaptionWidth)) {
      lines.push_back(line);
    }
    for (const ImageDamage& image : pair.damagedImages) {
      for (const std::string& line :
           wrapped(fileName(image.path) + ": " + image.damage, kCaptionWidth)) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // The caption lines of the longest caption, and at least kCaptionLines.
  int captionLines() const {
    // One count for all panels gives them equal heights, so they line up and fit the row made for
    // them.
    std::size_t most = kCaptionLines;
    for (std::size_t i = 0; i < batch_.pairs.size(); ++i) {
      most = std::max(most, caption(i).size());
    }
    return static_cast<int>(most);
  }

  cv::Mat panel(std::size_t i, int captionLines) const {
    const cv::Scalar colour = verdictColour(core_.judgements[i].verdict);
    // With the text starting 22 below the view, the last caption line has its baseline 4 pixels
    // above the bottom, which leaves room for descenders.
    const int height = kSeamBlockSize.height + 12 + captionLines * kLineHeight;
    cv::Mat panel(height, kPanelWidth, CV_8UC3, kBackground);
    const cv::Rect viewArea((kPanelWidth - kSeamBlockSize.width) / 2, 4,
                            kSeamBlockSize.width, kSeamBlockSize.height);
    // A filled rectangle 3 pixels larger on each side; the view drawn over it leaves a border in
    // the verdict's colour.
    cv::rectangle(panel, viewArea + cv::Point(-3, -3) + cv::Size(6, 6), colour,
                  cv::FILLED);
    if (!seamViews_[i].empty()) {
      // A planned block exists only where seamOf found a placement, so dereferencing it below
      // holds. The tick is shifted from output to panel columns: a seam at 5000 in a block
      // starting at 4850 lies 150 right of the view's left edge.
      seamView(i).copyTo(panel(viewArea));
      // Ticks at the seam, above and below, leaving the pixels between free.
      const int x =
          viewArea.x + batch_.placements[*seamOf(i)].visibleX - seamViews_[i].x;
      cv::line(panel, {x, viewArea.y}, {x, viewArea.y + 12}, colour, 2);
      cv::line(panel, {x, viewArea.br().y - 13}, {x, viewArea.br().y - 1},
               colour, 2);
    } else {
      panel(viewArea).setTo(cv::Scalar(24, 24, 60));
      write(panel, "no seam", {viewArea.x + 140, viewArea.y + 125}, kText, 0.6);
    }
    int y = viewArea.br().y + 8 + kLineHeight - 4;
    for (const std::string& line : caption(i)) {
      write(panel, line, {viewArea.x, y});
      y += kLineHeight;
    }
    return panel;
  }

  cv::Mat panels() const {
    std::vector<cv::Mat> rows;
    const std::size_t count = batch_.pairs.size();
    const int lines = captionLines();
    for (std::size_t first = 0; first < count; first += kPanelsPerRow) {
      cv::Mat row;
      for (std::size_t i = first; i < std::min(count, first + kPanelsPerRow);
           ++i) {
        const cv::Mat p = panel(i, lines);
        if (row.empty()) {
          // Made with the first panel, whose height sets the row's; a last row with fewer panels
          // keeps the background in the free places.
          row = cv::Mat(p.rows + kGap, kPictureWidth, CV_8UC3, kBackground);
        }
        // The sixth panel starts at 10 + 5 * 390 = 1960 and ends at 2340, leaving the right margin
        // of 10.
        const int x = kGap + static_cast<int>(i - first) * (kPanelWidth + kGap);
        p.copyTo(row(cv::Rect(x, 0, p.cols, p.rows)));
      }
      rows.push_back(row);
    }
    if (rows.empty()) return cv::Mat(0, kPictureWidth, CV_8UC3);
    cv::Mat all;
    cv::vconcat(rows, all);
    return all;
  }

  const QcCore& core_;
  const BatchResult& batch_;
  const std::vector<cv::Range> visible_;
  const cv::Size covered_;
  std::vector<ImagePieces> pieces_;
  std::vector<cv::Rect> seamViews_;  // per pair; empty for no seam
  // Computed from covered_, which must stay declared above it: members are initialised in
  // declaration order.
  const double scale_;               // of the overview
};

}  // namespace

// "a.tiff" becomes "a_qc.png"; any other ending is kept, so "a.tif" becomes "a.tif_qc.png". The
// size test keeps the subtraction from wrapping on short paths.
std::string qcPicturePath(const std::string& outputPath) {
  const std::string suffix = ".tiff";
  std::string stem = outputPath;
  if (stem.size() >= suffix.size() &&
      stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  return stem + "_qc.png";
}

namespace {

// The Renderer's constructor dereferences the batch and its methods index the judgements by pair
// without checking, so both conditions are tested first.
void checkCore(const QcCore& core) {
  if (!core.batch) throw std::logic_error("QC picture without a stitch");
  if (core.judgements.size() != core.batch->pairs.size()) {
    throw std::logic_error("QC picture needs one judgement per pair");
  }
}

}  // namespace

cv::Mat renderQcPicture(const QcCore& core) {
  checkCore(core);
  return Renderer(core).render();
}

std::vector<cv::Mat> seamViews(const QcCore& core) {
  checkCore(core);
  return Renderer(core).views();
}

void writeQcPicture(const std::string& path, const QcCore& core) {
  // Outside the try, so an error while rendering keeps its own message and is not reported as a
  // failure to write.
  const cv::Mat picture = renderQcPicture(core);
  std::vector<uchar> png;
  try {
    // The PNG is complete in memory before the file is touched, so an encoder failure leaves an
    // existing picture as it was. The throw lands in the catch below, which adds the path.
    if (!cv::imencode(".png", picture, png)) {
      throw std::runtime_error("the PNG encoder failed");
    }
    replaceFileContents(
        path, std::string_view(reinterpret_cast<const char*>(png.data()),
                               png.size()));
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot write QC picture " + path + ": " +
                             error.what());
  }
}

}  // namespace pellmora
