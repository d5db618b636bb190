// The accurate placement mode's steps of a run (see PlacementMode).
#include <algorithm>

#include "stitcher/band_search.h"
#include "stitcher/fractional_offset.h"
#include "stitcher/fractional_track.h"
#include "stitcher/pair_pipeline.h"
#include "stitcher/number_format.h"
#include "stitcher/stitcher.h"
#include "stitcher/stitcher_run.h"

namespace pellmora {

PairResult Stitcher::stitchPairAccurately(Run& run, PairPipeline& pipeline,
                                          int i) {
  PairResult pair;
  pair.first = run.images[i];
  pair.second = run.images[i + 1];
  if (i == 0) {
    const DecodedImage firstRead = pipeline.takeImage(0);
    run.previous = firstRead.image;
    run.previousProblem = firstRead.problem;
    run.previousSize = run.previous.size();
    run.previousDamage = firstRead.damage;
  }
  const cv::Mat first = run.previous;
  const DecodedImage second = pipeline.takeImage(i + 1);
  noteDamage(run, pair, second.damage);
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
    if (first.empty()) {
      pair.failure = run.previousProblem;
      logError();
    } else {
      PairMeasurement measurement = pipeline.takePair(i);
      pair.quality = measurement.quality;
      logMeasurementLines(measurement);
      if (measurement.offsets) {
        measured = measurement.offsets;
      } else {
        pair.failure = measurement.failure;
        logError();
      }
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
    placeAccurately(run, i, first, second.image, position);
    afterPlacing(run, i);
    pair.stitched = measured.has_value();
  } catch (const std::exception& error) {
    if (pair.failure.empty()) pair.failure = error.what();
    if (!errorLogged) logError();
  }
  return pair;
}

void Stitcher::logMeasurementLines(const PairMeasurement& measurement) {
  // The lines of the default mode's steps, in their order, as far as the
  // measurement came: the searches end where the strips could not be made.
  if (!measurement.quality) return;
  logMessage("\t- Finding keypoints and descriptors for image 1");
  logMessage("\t- Finding keypoints and descriptors for image 2");
  logMessage("\t- Finding matches");
  if (!measurement.offsets) return;
  const OffsetPair& offsets = measurement.offsets->offsets;
  logMessage("\t- X Offset found: " + shortestDecimal(offsets.x_offset) +
             " px");
  logMessage("\t- Y Offset found: " + shortestDecimal(offsets.y_offset) +
             " px");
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
                               const cv::Mat& second, cv::Point2d position) {
  // Placed by the position as recorded, so that the record reads true.
  const cv::Point2d recorded = toThousandths(position);
  const cv::Point placed = roundedPosition(recorded);
  if (run.composite.empty()) {
    // No image before this one is in the output: it starts the composite.
    run.composite = startedComposite(run, second, second);
    run.placements = {{run.images[i + 1], 0, 0, 0, second.size()}};
    run.origin = placed;
    run.positions[i + 1] = ImagePosition{recorded, placed};
    return;
  }
  // Past an image that is not in the output, the seam may lie beyond the
  // composite's end: the missing image's place stays black, so that lengths
  // along the core stay true.
  const int seam =
      placed.x - run.origin.x +
      placePair(cv::Size(), second.size(), {}, 0).partialImage;
  run.composite.extendRight(seam - run.composite.view().cols);
  const cv::Size composite = run.composite.view().size();
  const OffsetPair offsets =
      compositeOffsets(placed, run.origin, composite, second.size());
  // A composite taller than the image placed next (after a frame turned
  // upright by its orientation tag, or a tall scale image) keeps its rows.
  maxOffset = std::max(maxOffset,
                       static_cast<double>(composite.height - second.rows));
  const Placement placement =
      placeSecond(composite, second.size(), offsets);
  addPlaced(run, i, first, second, placement);
  // A second image above the composite's top moves the composite down.
  run.origin.y -= placement.firstRow;
  run.positions[i + 1] = ImagePosition{recorded, placed};
}

}  // namespace pellmora
