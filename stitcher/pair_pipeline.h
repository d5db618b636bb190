// The accurate mode's work on a run's images ahead of the pair loop: each
// file is read and decoded once, and each pair is measured as soon as both
// of its images are decoded, on as many threads as the CPUs of the
// process's affinity allow. Pairs are measured image against neighbour, so
// they wait on no placement and may finish in any order; the pair loop
// takes images and measurements in order. Decoding runs no further ahead of
// the pair loop than a few images, so that the images held stay few beside
// the growing composite.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/memory_limit.h"
#include "stitcher/accurate_offsets.h"
#include "stitcher/pair_quality.h"

namespace pellmora {

// One image of the run: empty when unreadable, `problem` then saying why.
struct DecodedImage {
  cv::Mat image;
  std::string problem;
  // What the JPEG decoder warns of in the file (see jpegDamage); empty for
  // a sound file.
  std::string damage;
};

// What measuring one pair gave: its offsets, or why there are none.
struct PairMeasurement {
  std::optional<AccurateOffsets> offsets;
  std::string failure;  // when no offsets
  // How far to trust the offsets; present once the strips were matched.
  std::optional<PairQuality> quality;
};

// Measures the pair of two decoded images, filling `quality` as soon as
// it is known; throws when the pair cannot be measured.
using PairMeasure = std::function<AccurateOffsets(
    const cv::Mat& first, const cv::Mat& second,
    std::optional<PairQuality>& quality)>;

class PairPipeline {
 public:
  // Starts on the images at `paths`, rotated as readImage does when
  // `rotate`, measuring each readable pair with `measure`. An image too
  // large for `memoryLimit` bytes, alone or as a composite of the run, is
  // refused before it is decoded.
  PairPipeline(std::vector<std::string> paths, bool rotate,
               PairMeasure measure,
               std::uint64_t memoryLimit = platform::processMemoryLimit());
  // Stops the work ahead, waiting for what is under way.
  ~PairPipeline();
  PairPipeline(const PairPipeline&) = delete;
  PairPipeline& operator=(const PairPipeline&) = delete;

  // The image at `index`, once decoded; images are taken once each, in
  // increasing order.
  DecodedImage takeImage(int index);
  // The measurement of the pair of images `pair` and `pair + 1`, once
  // made; taken once each, in increasing order, after both images. A pair
  // with an unreadable image has a failure naming that image's problem.
  PairMeasurement takePair(int pair);

 private:
  struct ImageWork {
    bool decoded = false;  // image and problem are final
    DecodedImage read;
    int pairsLeft = 0;  // of the pairs that still need the image
  };
  struct PairWork {
    bool started = false;
    bool measured = false;
    PairMeasurement result;
  };

  void work();
  void decode(int index);
  void measure(int pair);
  // Drops the image of `index` once its pairs and the pair loop are done
  // with it. Called with mutex_ held.
  void release(int index);
  void stopAndJoin();

  const std::vector<std::string> paths_;
  const bool rotate_;
  const PairMeasure measure_;
  const std::uint64_t memoryLimit_;
  const int imagesAhead_;
  std::vector<ImageWork> images_;
  std::vector<PairWork> pairs_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int nextToDecode_ = 0;
  int nextPair_ = 0;       // no pair before it is still to be started
  int imagesTaken_ = 0;    // images before it are the pair loop's
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pellmora
