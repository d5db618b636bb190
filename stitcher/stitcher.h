// The stitching engine: joins a row of overlapping core photographs, left to
// right, into one image with straight vertical seams.
//
// Pixels: images are 8-bit, 3-channel BGR cv::Mat (CV_8UC3), rows by
// columns, origin top left; every placement is in whole pixels and the
// composite's uncovered pixels are black. Offsets: an OffsetPair gives the
// second image's position relative to the first in pixels of the full-size
// images (x right, y down), measured on half-size grey overlap strips, so
// both are whole numbers times 2.0. Rounding: a fraction that becomes a pixel
// count is truncated toward zero; a rounded value (mask band, progress) takes
// the even neighbour on an exact half. Double precision throughout in a fixed
// order, except keypoint displacements and their medians (single precision).
// Threads: a Stitcher serves one run at a time. stitchFileList decodes the
// next images and searches their left strips on helper threads, as many as
// the CPUs of the process's affinity allow (see image_prefetch.h), but
// writes every log line and progress report on the thread that called it.
// During a run, the engine's own large image buffers are reused (see
// buffer_pool.h). CONFIG is never written after load.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/output.h"
#include "common/temporary_file.h"
#include "stitcher/accurate_offsets.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/offset_pair.h"
#include "stitcher/pair_quality.h"
#include "stitcher/placement.h"
#include "stitcher/stitch_options.h"
#include "stitcher/tuning.h"

namespace pellmora {

class CompositeCanvas;
class ImagePrefetch;
struct PreparedImage;

// Receives progress reports: status is always 1, progress 0 to 100.
using ProgressCallback = std::function<void(int status, int progress)>;

// An image's top-left corner in the core's frame, whose origin is the
// top-left corner of the first image of the list (as far as it can be
// known): as measured, a fraction, and as placed, rounded.
struct ImagePosition {
  cv::Point2d measured;
  cv::Point placed;
};

// An image of the run and what the decoder warned of (see jpegDamage).
struct ImageDamage {
  std::string path;
  std::string damage;
};

// What happened to one pair of a run, named by its paths in the list.
struct PairResult {
  std::string first;
  std::string second;
  std::optional<OffsetPair> offsets;  // when the estimation found them
  // How far to trust the offsets; present once the strips were matched.
  std::optional<PairQuality> quality;
  bool stitched = false;  // the pair's guarded steps all passed
  std::string failure;    // why not, when not stitched
  // Accurate mode: how the second image was placed, when it was; a pair
  // placed at the expected step has failed all the same.
  std::optional<PlacementMethod> method;
  // Images of the pair that the JPEG decoder warned of, decoded as it
  // decodes them (a file cut short has its missing rows grey).
  std::vector<ImageDamage> damagedImages;
};

// Where an image of the run lies in the output image, in output pixels:
// the top-left corner (x, y) of the whole image as placed, though its
// columns left of `visibleX` are covered by the image before it or cut
// away. `size` is the image as stitched (rotated for a vertical core).
struct ImagePlacement {
  std::string path;
  int x = 0;
  int y = 0;
  int visibleX = 0;
  cv::Size size;
};

// Told, on the thread that runs stitchFileList, as each pair of a run has
// been dealt with: the pairs done so far, the run's number of pairs, and
// what happened to the pair.
using PairDone =
    std::function<void(int pairsDone, int pairs, const PairResult& pair)>;

// The outcome of stitchFileList.
struct BatchResult {
  std::vector<PairResult> pairs;
  // The images that the output image holds, from left to right.
  std::vector<ImagePlacement> placements;
  bool outputWritten = false;
  // Why the output image could not be written, as the log says it; empty
  // when it was written or there was nothing to write.
  std::string outputFailure;
  // Accurate mode: for each image of the list, where it was placed; none
  // for an image that is not in the output. Empty in the default mode.
  std::vector<std::optional<ImagePosition>> positions;
};

class Stitcher {
 public:
  // `print` receives a copy of every batch log line; `options` hold for
  // every operation (calculate_offset and stitch_images take only the
  // matcher from them). Throws std::invalid_argument when options.Check()
  // does.
  explicit Stitcher(OutputSink print = standardOutput(),
                    StitchOptions options = {});

  // The offsets of `img2` relative to `img1`, from their overlap strips,
  // writing the five progress lines. Throws (PairFailure or cv::Exception)
  // when no offset can be found; changes nothing of the Stitcher.
  OffsetPair calculate_offset(const cv::Mat& img1, const cv::Mat& img2,
                              bool enableMask);

  // The composite of a pair placed by calculate_offset. Throws when the
  // offsets cannot be found or the placement does not fit; maxOffset keeps
  // what the placement changed before the copies.
  cv::Mat stitch_images(const cv::Mat& img1, const cv::Mat& img2,
                        bool enableMask);

  // Stitches `images` left to right into `outputPath` as the options say,
  // logging to `logFilePath` and `print`, surviving failed pairs. The log
  // is written under a temporary name and replaces any older log (or a link
  // in its place) when the run ends; an interrupted run leaves the older
  // one. An output image that cannot be written is part of the result.
  // Throws MemoryShortage (see peak_memory.h) before anything is written
  // when the run's peak would not fit in this process's memory even with
  // one keypoint search at a time, and other exceptions when the batch log
  // cannot be written.
  BatchResult stitchFileList(const std::vector<std::string>& images,
                             const std::string& outputPath,
                             const std::string& logFilePath,
                             const ProgressCallback& callback);

  // Sets the Stitcher's mask, scale image and vertical core to these, then
  // stitches as above.
  BatchResult stitchFileList(const std::vector<std::string>& images,
                             const std::string& outputPath,
                             const std::string& logFilePath,
                             const ProgressCallback& callback, bool enableMask,
                             const std::string& scaleImage, bool verticalCore);

  // Writes `message` as one line to the open batch log, then to `print`.
  void logMessage(const std::string& message);

  // Rows by which the composite is taller than the image added last.
  double maxOffset = 0;

  // Every later run tells `pairDone` of each pair it has dealt with.
  void reportPairsTo(PairDone pairDone) { pairDone_ = std::move(pairDone); }

 private:
  // calculate_offset with the second image's strip already shrunk and its
  // unmasked features found, or on their way; fills `quality`, when given,
  // as soon as the strips are matched; searches the first strip in its turn
  // among the run's searches when `prefetch` is given.
  OffsetPair measureOffsets(const cv::Mat& img1, const LeftStrip& left,
                            const std::shared_future<StripFeatures>& features,
                            bool enableMask,
                            std::optional<PairQuality>* quality = nullptr,
                            ImagePrefetch* prefetch = nullptr);
  // The placement of a pair with measured offsets; keeps its maxOffset and
  // throws PairFailure when it does not fit.
  Placement placeSecond(cv::Size first, cv::Size second, OffsetPair offsets);

  // The steps of stitchFileList, in the order of a run. A Run holds what
  // the run was asked for and the composite built so far.
  struct Run;
  void openBatchLog(const std::string& path);
  void logOpeningLines(const std::string& outputPath, bool enableMask,
                       const std::string& scaleImage);
  // At most `searches` keypoint searches at once.
  std::vector<PairResult> stitchEachPair(Run& run, bool verticalCore,
                                         int searches);
  PairResult stitchPair(Run& run, ImagePrefetch& prefetch, int pair);
  // Lists the decoder's warnings of the pair's first image and of `second`.
  static void noteDamage(Run& run, PairResult& result,
                         const PreparedImage& second);
  void addToComposite(Run& run, int pair, const cv::Mat& first,
                      const PreparedImage& second, OffsetPair offsets);
  // A composite of `first` alone, with room for the run's images at the
  // width of `second`.
  static CompositeCanvas startedComposite(const Run& run, const cv::Mat& first,
                                          const cv::Mat& second);
  // Adds `second` at `placement`, onto a composite started with `first`
  // when there is none yet.
  void addPlaced(Run& run, int pair, const cv::Mat& first,
                 const PreparedImage& second, const Placement& placement);
  // Records where the pair's second image went.
  static void recordPlacement(Run& run, int pair, cv::Size second,
                              const Placement& placement);
  // The scale image's step once the composite exists, then the progress.
  void afterPlacing(Run& run, int pair);

  // The accurate mode's pair: measured against the image that precedes it,
  // placed at its rounded position along the core.
  PairResult stitchPairAccurately(Run& run, ImagePrefetch& prefetch, int pair);
  AccurateOffsets measureAccurately(const cv::Mat& first,
                                    const PreparedImage& second,
                                    bool enableMask,
                                    std::optional<PairQuality>& quality);
  // Whether an image of `second` size at `position` lies on the composite's
  // side of its left end, where placeAccurately can put it.
  static bool fitsComposite(const Run& run, cv::Size second,
                            cv::Point2d position);
  void placeAccurately(Run& run, int pair, const cv::Mat& first,
                       const PreparedImage& second, cv::Point2d position);
  void addScaleImage(Run& run);
  // Writes the composite, if any, recording in `result` whether it was
  // written or why not (logged).
  void writeOutput(const Run& run, const std::string& outputPath,
                   BatchResult& result);
  void finishRun(const ProgressCallback& callback);

  OutputSink print_;
  StitchOptions options_;
  PairDone pairDone_;
  // The run's batch log, under a temporary name until the run ends.
  std::unique_ptr<TemporaryFile> logFile;
  std::string logPath_;  // named in the failure to write logFile
};

}  // namespace pellmora
