// The accurate placement mode's steps of a run (see PlacementMode).
#include <algorithm>

#include "stitcher/band_search.h"
#include "stitcher/fractional_offset.h"
#include "stitcher/fractional_track.h"
#include "stitcher/image_prefetch.h"
#include "stitcher/number_format.h"
#include "stitcher/stitcher.h"
#include "stitcher/stitcher_run.h"

namespace pellmora {

PairResult Stitcher::stitchPairAccurately(Run& run, ImagePrefetch& prefetch,
                                          int i) {
  PairResult pair;
  pair.first = run.images[i];
  pair.second = run.images[i + 1];
  if (i == 0) {
    const PreparedImage firstRead = prefetch.take(0);
    run.previous = firstRead.image;
    run.previousProblem = firstRead.problem;
    run.previousSize = run.previous.size();
    run.previousDamage = firstRead.damage;
  }
  const cv::Mat first = run.previous;
  const PreparedImage second = prefetch.take(i + 1);
  noteDamage(run, pair, second);
  bool errorLogged = false;
  const auto logError = [&] {
    logMessage("Error stitching " + pair.first + " and " + pair.second);
    errorLogged = true;
  };
  try {
    logMessage("Stitching Image " + pair.first + " and " + pair.second);
    if (i == 0 && !first.empty()) {
      // The first image of the list, at the origin of the core's frame.
      run.composite = startedComposite(
          run, first, second.image.empty() ? first : second.image);
      run.placements = {{pair.first, 0, 0, 0, first.size()}};
      run.positions[0] = ImagePosition{cv::Point2d(), cv::Point()};
    }
    const cv::Size firstSize =
        run.previousSize.empty() ? second.image.size() : run.previousSize;
    if (second.image.empty()) {
      // Its place along the core is kept for the images after it.
      run.previousPosition +=
          expectedStep(run.measuredSteps, firstSize, firstSize);
      run.previous = cv::Mat();
      run.previousProblem = second.problem;
      throw PairFailure(second.problem);
    }
    std::optional<AccurateOffsets> measured;
    try {
      if (first.empty()) throw PairFailure(run.previousProblem);
      measured = measureAccurately(first, second, run.enableMask, pair.quality);
    } catch (const std::exception& error) {
      pair.failure = error.what();
      logError();
    }
    cv::Point2d position =
        run.previousPosition +
        expectedStep(run.measuredSteps, firstSize, second.image.size());
    pair.method = PlacementMethod::ExpectedStep;
    if (measured) {
      pair.offsets = measured->offsets;
      const cv::Point2d found =
          nextPosition(run.previousPosition, firstSize, second.image.size(),
                       measured->offsets);
      if (fitsComposite(run, second.image.size(), found)) {
        position = found;
        pair.method = measured->method;
        run.measuredSteps.push_back(found - run.previousPosition);
      } else {
        pair.failure =
            "the image does not fit onto the composite where it was measured";
        logError();
        measured.reset();
      }
    }
    // The next pair is measured against this image, placed or not.
    run.previous = second.image;
    run.previousProblem.clear();
    run.previousPosition = position;
    run.previousSize = second.image.size();
    placeAccurately(run, i, first, second, position);
    afterPlacing(run, i);
    pair.stitched = measured.has_value();
  } catch (const std::exception& error) {
    if (pair.failure.empty()) pair.failure = error.what();
    if (!errorLogged) logError();
  }
  return pair;
}

AccurateOffsets Stitcher::measureAccurately(
    const cv::Mat& first, const PreparedImage& second, bool enableMask,
    std::optional<PairQuality>& quality) {
  const LeftStrip& left = second.left;
  const cv::Mat grey1 = shrinkToGrey(firstStrip(first, left.stripColumns));
  if (left.shrinkFailure) std::rethrow_exception(left.shrinkFailure);
  // A masked run searches the band of each strip by itself.
  const RowBand band = maskBand(grey1.rows);
  logMessage("\t- Finding keypoints and descriptors for image 1");
  const StripFeatures features1 =
      enableMask ? detectInBand(grey1, band) : detectFeatures(grey1, cv::Mat());
  logMessage("\t- Finding keypoints and descriptors for image 2");
  const StripFeatures features2 =
      enableMask ? detectInBand(left.grey, band) : second.leftFeatures.get();
  logMessage("\t- Finding matches");
  const std::vector<cv::DMatch> matches =
      matchesOrNone(features1, features2, options_.matcher);
  quality = pairQuality(matches, features1.keypoints, features2.keypoints);
  const AccurateOffsets found =
      accurateOffsets(first, second.image, grey1, left.grey, matches,
                      features1.keypoints, features2.keypoints);
  quality->overlapFraction =
      impliedOverlapFraction(std::min(left.stripColumns, first.cols),
                             second.image.cols, found.offsets);
  if (found.phase) {
    quality->phasePeak = found.phase->peak;
    quality->phaseClarity = found.phase->clarity;
  }
  logMessage("\t- X Offset found: " + shortestDecimal(found.offsets.x_offset) +
             " px");
  logMessage("\t- Y Offset found: " + shortestDecimal(found.offsets.y_offset) +
             " px");
  return found;
}

bool Stitcher::fitsComposite(const Run& run, cv::Size second,
                             cv::Point2d position) {
  if (run.composite.empty()) return true;
  // The composite grows to the right and in height as far as needed, but
  // never to the left of its first image.
  const int seam = roundedPosition(toThousandths(position)).x - run.origin.x +
                   placePair(cv::Size(), second, {}, 0).partialImage;
  return seam >= 0;
}

void Stitcher::placeAccurately(Run& run, int i, const cv::Mat& first,
                               const PreparedImage& second,
                               cv::Point2d position) {
  // Placed by the position as recorded, so that the record reads true.
  const cv::Point2d recorded = toThousandths(position);
  const cv::Point placed = roundedPosition(recorded);
  if (run.composite.empty()) {
    // No image before this one is in the output: it starts the composite.
    run.composite = startedComposite(run, second.image, second.image);
    run.placements = {{run.images[i + 1], 0, 0, 0, second.image.size()}};
    run.origin = placed;
    run.positions[i + 1] = ImagePosition{recorded, placed};
    return;
  }
  // Past an image that is not in the output, the seam may lie beyond the
  // composite's end: the missing image's place stays black, so that lengths
  // along the core stay true.
  const int seam =
      placed.x - run.origin.x +
      placePair(cv::Size(), second.image.size(), {}, 0).partialImage;
  run.composite.extendRight(seam - run.composite.view().cols);
  const cv::Size composite = run.composite.view().size();
  const OffsetPair offsets =
      compositeOffsets(placed, run.origin, composite, second.image.size());
  // A composite taller than the image placed next (after a frame turned
  // upright by its orientation tag, or a tall scale image) keeps its rows.
  maxOffset = std::max(
      maxOffset, static_cast<double>(composite.height - second.image.rows));
  const Placement placement =
      placeSecond(composite, second.image.size(), offsets);
  addPlaced(run, i, first, second, placement);
  // A second image above the composite's top moves the composite down.
  run.origin.y -= placement.firstRow;
  run.positions[i + 1] = ImagePosition{recorded, placed};
}

}  // namespace pellmora
