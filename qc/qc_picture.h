// The QC picture of a stitched core, <name>_qc.png beside its TIFF: on top
// the whole core downscaled, wrapped into lines, with every seam marked in
// the colour of its verdict (green good, orange suspect, red failed) and
// numbered; below, a full-size block across every seam with the pair's
// offsets, match count and reasons. Only what the picture shows is decoded:
// each image at an eighth of its size and the rows and columns of its seams.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "qc/seam_verdict.h"
#include "stitcher/stitcher.h"

namespace pellmora {

// A stitched core as the QC picture needs it.
struct QcCore {
  std::string name;  // the core folder's name, for the heading
  const BatchResult* batch = nullptr;
  std::vector<PairJudgement> judgements;  // one per pair of `batch`
  bool turned = false;  // images turned a quarter counter-clockwise
};

// The size of the full-size block shown across each seam.
inline const cv::Size kSeamBlockSize{360, 240};

// "<stem>_qc.png" beside `outputPath` (its ".tiff" replaced).
std::string qcPicturePath(const std::string& outputPath);

// The QC picture of `core`; images that cannot be decoded stay black.
cv::Mat renderQcPicture(const QcCore& core);

// For each pair of `core`, the full-size view across its seam as the output
// image shows it: kSeamBlockSize, or less for a smaller output, with black
// where no image is; empty for a pair that left no seam (its second image
// not placed). A failed pair of the accurate mode placed at the core's
// usual step is shown too.
std::vector<cv::Mat> seamViews(const QcCore& core);

// Renders the QC picture of `core` and writes it as a PNG to `path` as
// replaceFileContents writes: `path` keeps its older picture until the new
// one is whole on disk, and a link there is replaced, never written
// through. Throws std::runtime_error naming the file and the reason when it
// cannot be written.
void writeQcPicture(const std::string& path, const QcCore& core);

}  // namespace pellmora
