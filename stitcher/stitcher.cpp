/*
 * Stitches a list of images pair by pair into one growing composite, then writes it out along with
 * a log. stitchFileList drives a run: memory check, log, pairs, output, commit of the log. In
 * default mode stitchPair takes prepared images from the prefetch, measures the new image against
 * the composite so far, places it and adds it; a failed pair is recorded and the loop goes on. Run
 * holds the composite, placements and damage of one run, while maxOffset, the options and the log
 * belong to the Stitcher, and maxOffset carries over from pair to pair.
 */
#include "stitcher/stitcher.h"

#include <algorithm>
#include <cstring>

#include "common/platform/memory_limit.h"
#include "common/platform/system.h"
#include "common/temporary_file.h"
#include "image/buffer_pool.h"
#include "image/image_file.h"
#include "stitcher/composite_canvas.h"
#include "stitcher/image_prefetch.h"
#include "stitcher/number_format.h"
#include "stitcher/output_image.h"
#include "stitcher/progress.h"
#include "stitcher/stitcher_run.h"

namespace pellmora {

// Invalid options fail the construction, before any log or output is opened.
Stitcher::Stitcher(OutputSink print, StitchOptions options)
    : print_(std::move(print)), options_(std::move(options)) {
  options_.Check();
}

void Stitcher::logMessage(const std::string& message) {
  // Without a log file, as when stitch_images is called on a new Stitcher, the message goes to
  // print_ alone.
  if (logFile) {
    try {
      logFile->write(message + std::string(platform::kLineEnd));
    } catch (const std::runtime_error& failure) {
      throw std::runtime_error("Cannot write the batch log " + logPath_ +
                               ": " + failure.what());
    }
  }
  if (print_) print_(message);
}

// Brings img2 into the form the prefetch delivers, so single pairs and batch runs share
// measureOffsets. The deferred search refers to the local `left`, which is fine because
// measureOffsets collects the result before this method returns.
OffsetPair Stitcher::calculate_offset(const cv::Mat& img1, const cv::Mat& img2,
                                      bool enableMask) {
  const LeftStrip left = shrinkLeftStrip(img2);
  // Searched on this thread when the measurement asks for it.
  const std::shared_future<StripFeatures> features =
      std::async(std::launch::deferred, [&left] {
        return detectFeatures(left.grey, cv::Mat());
      }).share();
  return measureOffsets(img1, left, features, enableMask);
}

// Expects in `features` the unmasked features of left.grey, and applies the mask to them itself.
// `quality` and `prefetch` may be null: then no figures are stored and the search waits for no
// turn.
OffsetPair Stitcher::measureOffsets(
    const cv::Mat& img1, const LeftStrip& left,
    const std::shared_future<StripFeatures>& features, bool enableMask,
    std::optional<PairQuality>* quality, ImagePrefetch* prefetch) {
  // The strip width comes from the second image, not from img1, which may be a composite many
  // images wide.
  const cv::Mat grey1 = shrinkToGrey(firstStrip(img1, left.stripColumns));
  // A failure from preparing the second strip is held in `left` until now, so it counts as a
  // failure of this pair; one from the first strip comes before it.
  if (left.shrinkFailure) std::rethrow_exception(left.shrinkFailure);
  cv::Mat mask1, mask2;
  if (enableMask) {
    mask1 = featureMask(grey1.size(), grey1.size());
    mask2 = featureMask(grey1.size(), left.grey.size());
  }
  logMessage("\t- Finding keypoints and descriptors for image 1");
  const StripFeatures features1 = [&] {
    // The lock lasts until the lambda returns, so it covers this one search and is not held during
    // the wait for the second strip's features.
    const std::unique_lock<std::mutex> turn =
        prefetch ? prefetch->searchTurn() : std::unique_lock<std::mutex>();
    return detectFeatures(grey1, mask1);
  }();
  logMessage("\t- Finding keypoints and descriptors for image 2");
  // The detector applies a mask only after choosing its best features, so
  // the second strip's masked features are a subset of its unmasked ones.
  const StripFeatures& unmasked = features.get();
  const StripFeatures features2 =
      enableMask ? keepWithinMask(unmasked, mask2) : unmasked;
  logMessage("\t- Finding matches");
  const std::vector<cv::DMatch> matches = goodMatches(
      features1.descriptors, features2.descriptors, options_.matcher);
  // Stored before the offsets are computed, so a pair whose matches give no offsets still reports
  // its keypoints and matches.
  if (quality) {
    *quality = pairQuality(matches, features1.keypoints, features2.keypoints);
  }
  const OffsetPair offsets =
      offsetFromMatches(matches, features1.keypoints, features2.keypoints);
  logMessage("\t- X Offset found: " + shortestDecimal(offsets.x_offset) +
             " px");
  logMessage("\t- Y Offset found: " + shortestDecimal(offsets.y_offset) +
             " px");
  return offsets;
}

Placement Stitcher::placeSecond(cv::Size first, cv::Size second,
                                OffsetPair offsets) {
  const Placement placement = placePair(first, second, offsets, maxOffset);
  // Has to come before the throw below: a pair that does not fit still changes maxOffset for the
  // pairs after it.
  maxOffset = placement.maxOffset;
  if (!placement.fits) {
    throw PairFailure("the first image does not fit onto the new composite");
  }
  return placement;
}

// Reads and updates maxOffset through placeSecond, so the result of one call can depend on the
// calls before it.
cv::Mat Stitcher::stitch_images(const cv::Mat& img1, const cv::Mat& img2,
                                bool enableMask) {
  const OffsetPair offsets = calculate_offset(img1, img2, enableMask);
  const Placement placement = placeSecond(img1.size(), img2.size(), offsets);
  CompositeCanvas canvas;
  canvas.start(img1, placement.canvas.width);
  canvas.add(img2, placement);
  // The clone gives the caller pixels of its own, independent of the local canvas.
  return canvas.view().clone();
}

BatchResult Stitcher::stitchFileList(const std::vector<std::string>& images,
                                     const std::string& outputPath,
                                     const std::string& logFilePath,
                                     const ProgressCallback& callback) {
  // Before any file is written: a run that cannot fit fails as a whole.
  const int searches = ImagePrefetch::searchesFitting(images);
  openBatchLog(logFilePath);
  logOpeningLines(outputPath, options_.enableMask, options_.scaleImage);
  Run run(images, callback, options_.enableMask, options_.scaleImage);
  BatchResult result;
  result.pairs = stitchEachPair(run, options_.verticalCore, searches);
  result.placements = run.placements;
  result.positions = std::move(run.positions);
  // A failed write ends up in the result and the log instead of being thrown, so the run still
  // reaches finishRun, which commits the log with that message in it.
  writeOutput(run, outputPath, result);
  finishRun(callback);
  return result;
}

// The three settings are stored in options_ and stay in force for later calls of the shorter
// overload.
BatchResult Stitcher::stitchFileList(
    const std::vector<std::string>& images, const std::string& outputPath,
    const std::string& logFilePath, const ProgressCallback& callback,
    bool enableMask, const std::string& scaleImage, bool verticalCore) {
  options_.enableMask = enableMask;
  options_.scaleImage = scaleImage;
  options_.verticalCore = verticalCore;
  return stitchFileList(images, outputPath, logFilePath, callback);
}

void Stitcher::openBatchLog(const std::string& path) {
  // Kept for the error messages of logMessage and finishRun.
  logPath_ = path;
  // The new log is written under a temporary name and replaces the older
  // one only when the run ends: a run cut short leaves the older log beside
  // the older image it describes.
  try {
    logFile = std::make_unique<TemporaryFile>(path);
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error("Cannot create the batch log " + path + ": " +
                             failure.what());
  }
}

void Stitcher::logOpeningLines(const std::string& outputPath, bool enableMask,
                               const std::string& scaleImage) {
  logMessage("Beginning batch processing for: " + outputPath);
  logMessage(std::string("Masking is: ") + (enableMask ? "True" : "False"));
  if (!scaleImage.empty()) logMessage("Scale File Is: " + scaleImage);
}

std::vector<PairResult> Stitcher::stitchEachPair(Run& run, bool verticalCore,
                                                 int searches) {
  // The buffers kept for the pairs are freed before the output write, which
  // has no use for them.
  const BufferReuse reuse;
  std::vector<PairResult> pairs;
  // Without a pair the composite stays empty, and writeOutput then writes no file.
  if (run.imageCount() < 2) return pairs;
  // Declared after `reuse`, so it is destroyed first, while the buffer reuse is still in force.
  ImagePrefetch prefetch(run.images, verticalCore, platform::processMemoryLimit(),
                         searches);
  const bool accurate = options_.placement == PlacementMode::Accurate;
  if (accurate) run.positions.resize(run.images.size());
  for (int i = 0; i + 1 < run.imageCount(); ++i) {
    pairs.push_back(accurate ? stitchPairAccurately(run, prefetch, i)
                             : stitchPair(run, prefetch, i));
    // Called for failed pairs too, counting from 1: four images report 1, 2 and 3 of 3.
    if (pairDone_) pairDone_(i + 1, run.imageCount() - 1, pairs.back());
  }
  return pairs;
}

PairResult Stitcher::stitchPair(Run& run, ImagePrefetch& prefetch, int i) {
  PairResult pair;
  pair.first = run.images[i];
  pair.second = run.images[i + 1];
  // Image 0 is taken only here; any later first image was already taken as the second of the pair
  // before. Both takes happen before the checks, so a failing pair does not upset the order 0, 1,
  // 2 and so on.
  const PreparedImage firstRead = i == 0 ? prefetch.take(0) : PreparedImage();
  const PreparedImage second = prefetch.take(i + 1);
  if (i == 0) run.previousDamage = firstRead.damage;
  noteDamage(run, pair, second);
  try {
    logMessage("Stitching Image " + pair.first + " and " + pair.second);
    if (i == 0 && firstRead.image.empty()) throw PairFailure(firstRead.problem);
    // In default mode only pair 0 can start the composite. If it fails before that, each later
    // pair ends here and the run has no output.
    if (i > 0 && run.composite.empty()) {
      throw PairFailure("no composite to stitch onto");
    }
    if (second.image.empty()) throw PairFailure(second.problem);
    // From the second pair on, the new image is matched against the whole composite, not against
    // image i.
    const cv::Mat first = i == 0 ? firstRead.image : run.composite.view();
    const OffsetPair offsets =
        measureOffsets(first, second.left, second.leftFeatures, run.enableMask,
                       &pair.quality, &prefetch);
    pair.offsets = offsets;
    // measureOffsets has filled pair.quality by now. The minimum covers a first image narrower
    // than the strip. A strip of 350 columns, an x offset of 100 and a second image 1000 wide give
    // (350 - 100) / 1000 = 0.25.
    pair.quality->overlapFraction =
        impliedOverlapFraction(std::min(second.left.stripColumns, first.cols),
                               second.image.cols, offsets);
    addToComposite(run, i, first, second, offsets);
    afterPlacing(run, i);
    // Set last, so a throw from the scale image or the progress callback marks the pair as failed
    // even though its pixels are already on the composite.
    pair.stitched = true;
  } catch (const std::exception& error) {
    pair.failure = error.what();
    // A log write that fails here is outside the try block, so it leaves stitchPair and ends the
    // run.
    logMessage("Error stitching " + pair.first + " and " + pair.second);
  }
  return pair;
}

// An inner image belongs to two pairs and its damage is listed in both: damage in image 2 shows up
// in pair 1 as the second image and in pair 2 as the first. previousDamage carries it over, so it
// may be replaced only after the first check has read it.
void Stitcher::noteDamage(Run& run, PairResult& pair,
                          const PreparedImage& second) {
  if (!run.previousDamage.empty()) {
    pair.damagedImages.push_back({pair.first, run.previousDamage});
  }
  if (!second.damage.empty()) {
    pair.damagedImages.push_back({pair.second, second.damage});
  }
  run.previousDamage = second.damage;
}

void Stitcher::addToComposite(Run& run, int i, const cv::Mat& first,
                              const PreparedImage& second, OffsetPair offsets) {
  const Placement placement =
      placeSecond(first.size(), second.image.size(), offsets);
  addPlaced(run, i, first, second, placement);
}

// Five images of 1000 columns reserve 5000, more than needed as long as the images overlap.
CompositeCanvas Stitcher::startedComposite(const Run& run, const cv::Mat& first,
                                           const cv::Mat& second) {
  CompositeCanvas started;
  // Room for every image at this width, so the canvas rarely moves.
  started.start(first, first.cols + (run.imageCount() - 1) * second.cols);
  return started;
}

void Stitcher::addPlaced(Run& run, int i, const cv::Mat& first,
                         const PreparedImage& second,
                         const Placement& placement) {
  if (run.composite.empty()) {
    // Made whole before it becomes the run's composite.
    CompositeCanvas started = startedComposite(run, first, second.image);
    started.add(second.image, placement);
    run.composite = std::move(started);
    // The first image starts at row 0; recordPlacement below then moves it down by the placement's
    // first row, like any image placed earlier.
    run.placements = {{run.images[i], 0, 0, 0, first.size()}};
  } else {
    run.composite.add(second.image, placement);
  }
  // Recorded only after the pixels are added, so a throw from add leaves the list as it was.
  recordPlacement(run, i, second.image.size(), placement);
  // The next image most likely adds what this one added.
  if (i + 2 < run.imageCount()) {
    // Estimated from the strip: an image 1000 wide with a strip of 350 columns prepares 650. After
    // the last pair there is nothing to prepare for.
    run.composite.prepareColumns(second.image.cols - second.left.stripColumns);
  }
}

void Stitcher::recordPlacement(Run& run, int i, cv::Size second,
                               const Placement& placement) {
  // The composite so far moved down by the placement's first row.
  for (ImagePlacement& placed : run.placements) placed.y += placement.firstRow;
  // With the seam at 900 and 50 columns left out, the image's left edge lies at 850 and its first
  // visible column at 900.
  run.placements.push_back({run.images[i + 1],
                            placement.x_seam - placement.partialImage,
                            placement.secondRow, placement.x_seam, second});
}

void Stitcher::afterPlacing(Run& run, int i) {
  if (run.firstImage) {
    // Cleared before the scale image is loaded, so a scale image that fails is not tried again
    // with the next pair.
    run.firstImage = false;
    if (!run.scaleImage.empty()) addScaleImage(run);
  }
  // Uses the index of the pair, not the number done: four images report 0, 25 and 50, and
  // finishRun reports 100. A failed pair does not get here.
  if (run.callback) run.callback(1, pairProgress(i, run.imageCount()));
}

void Stitcher::addScaleImage(Run& run) {
  const cv::Mat scale = loadImage(run.scaleImage, false, platform::processMemoryLimit());
  // Everything placed so far moves right by the width of the scale image, so the recorded columns
  // are shifted to match. Later pairs in default mode are measured on the widened composite and
  // need no correction.
  run.composite.prependScale(scale);
  run.origin.x -= scale.cols;
  for (ImagePlacement& placed : run.placements) {
    placed.x += scale.cols;
    placed.visibleX += scale.cols;
  }
}

void Stitcher::writeOutput(const Run& run, const std::string& outputPath,
                           BatchResult& result) {
  // Leaves outputWritten and outputFailure untouched, so an empty run does not look like a failed
  // write.
  if (run.composite.empty()) return;
  try {
    writeOutputImage(outputPath, run.composite.view(), options_.tiff);
    result.outputWritten = true;
  } catch (const std::exception& error) {
    logMessage(error.what());
    result.outputFailure = error.what();
  }
}

// Needs the log opened by openBatchLog. The callback gets 100 even after failed pairs or a failed
// output, and it runs before the commit, so a throw from it leaves the new log uncommitted.
void Stitcher::finishRun(const ProgressCallback& callback) {
  if (callback) callback(1, 100);
  try {
    logFile->commit();
  } catch (const std::runtime_error& failure) {
    // Drops the log before throwing, so later messages do not go to a file that could not be
    // committed.
    logFile.reset();
    throw std::runtime_error("Cannot write the batch log " + logPath_ + ": " +
                             failure.what());
  }
  logFile.reset();
}

}  // namespace pellmora
