/*
 * Runs a pool of threads that decode images and measure neighbouring pairs ahead of a caller who
 * takes the results in order. Each thread picks a job under the one mutex, does the slow part
 * unlocked, stores the result under the mutex and wakes the others. Taking an image moves the
 * decoding window forward, so a caller who stops taking images also stops the decoding once the
 * window is full.
 */
#include "stitcher/pair_pipeline.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <memory>

#include "image/image_damage.h"
#include "image/image_file.h"

namespace pellmora {
namespace {

// Images decoded beyond the one the pair loop takes next: one for each
// thread to decode or measure while the loop places, and one more to
// measure against, but never more than six: a 24-megapixel image holds
// 72 MB, and the images held add to the composite's memory.
int imagesAheadFor(int threads) { return std::min(threads + 1, 6); }

}  // namespace

// The vectors are sized from paths_, not from the moved-from parameter, which relies on paths_
// being declared before them. Without the test for an empty run, size() - 1 would wrap to a huge
// count.
PairPipeline::PairPipeline(std::vector<std::string> paths, bool rotate,
                           PairMeasure measure, std::uint64_t memoryLimit)
    : paths_(std::move(paths)),
      rotate_(rotate),
      measure_(std::move(measure)),
      memoryLimit_(memoryLimit),
      imagesAhead_(imagesAheadFor(tbb::info::default_concurrency())),
      images_(paths_.size()),
      pairs_(paths_.empty() ? 0 : paths_.size() - 1) {
  for (std::size_t i = 0; i < images_.size(); ++i) {
    // An inner image serves two pairs, an end image one and a lone image none: three images get 1,
    // 2, 1.
    images_[i].pairsLeft = (i > 0) + (i + 1 < images_.size());
  }
  try {
    for (int i = 0; i < tbb::info::default_concurrency(); ++i) {
      threads_.emplace_back([this] { work(); });
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread ends the program, so threads already started are joined here.
    stopAndJoin();
    throw;
  }
}

PairPipeline::~PairPipeline() { stopAndJoin(); }

void PairPipeline::stopAndJoin() {
  {
    // Setting the flag under the mutex keeps a worker from missing the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void PairPipeline::work() {
  const int count = static_cast<int>(paths_.size());
  const int pairCount = static_cast<int>(pairs_.size());
  for (;;) {
    int pair = -1;
    int image = -1;
    {
      std::unique_lock lock(mutex_);
      // The condition also chooses the job: it sets pair or image just before returning true, so
      // both still being -1 afterwards means that no work is left to hand out.
      changed_.wait(lock, [&] {
        if (stopping_) return true;
        // A pair whose images are both decoded goes first: it frees them.
        for (int p = nextPair_; p < pairCount && p + 1 < nextToDecode_; ++p) {
          if (!pairs_[p].started && images_[p].decoded &&
              images_[p + 1].decoded) {
            pair = p;
            return true;
          }
        }
        // With 4 threads imagesAhead_ is 5, so images 0 to 5 may start before any is taken, and
        // taking image 0 lets image 6 start.
        if (nextToDecode_ < count &&
            nextToDecode_ <= imagesTaken_ + imagesAhead_) {
          image = nextToDecode_;
          return true;
        }
        return nextToDecode_ >= count && nextPair_ >= pairCount;
      });
      if (stopping_ || (pair < 0 && image < 0)) return;
      if (pair >= 0) {
        pairs_[pair].started = true;
        while (nextPair_ < pairCount && pairs_[nextPair_].started) ++nextPair_;
      } else {
        ++nextToDecode_;
      }
    }
    if (pair >= 0) {
      measure(pair);
    } else {
      decode(image);
    }
    changed_.notify_all();
  }
}

void PairPipeline::decode(int index) {
  DecodedImage read;
  try {
    const EncodedImage encoded = readEncodedImage(paths_[index]);
    refuseOversized(encoded, paths_[index], static_cast<int>(paths_.size()),
                    memoryLimit_);
    read.damage = jpegDamage(encoded);
    read.image = decodeImage(encoded, rotate_);
    if (read.image.empty()) {
      read.problem =
          UnreadableImage(paths_[index], whyUndecodable(encoded)).what();
    }
  } catch (const UnreadableImage& error) {
    read.problem = error.what();
  } catch (...) {
    // Out of memory: the image counts as unreadable.
    read.image = cv::Mat();
  }
  // Gives every empty image a reason, since measure() passes it on as the pair's failure.
  if (read.image.empty() && read.problem.empty()) {
    read.problem = UnreadableImage(paths_[index], "").what();
  }
  std::lock_guard lock(mutex_);
  images_[index].read = std::move(read);
  images_[index].decoded = true;
}

void PairPipeline::measure(int pair) {
  cv::Mat first, second;
  PairMeasurement result;
  {
    std::lock_guard lock(mutex_);
    // Copying a cv::Mat shares its pixels and counts a reference, so the lock is held briefly and
    // the pixels outlive it.
    first = images_[pair].read.image;
    second = images_[pair + 1].read.image;
    result.failure = first.empty()    ? images_[pair].read.problem
                     : second.empty() ? images_[pair + 1].read.problem
                                      : "";
  }
  if (!first.empty() && !second.empty()) {
    try {
      // Quality is filled through a reference into the result, so it survives a later throw.
      result.offsets = measure_(first, second, result.quality);
    } catch (const std::exception& error) {
      result.failure = error.what();
    }
  }
  // These references go before release() runs, or the pixels would outlast it.
  first.release();
  second.release();
  std::lock_guard lock(mutex_);
  pairs_[pair].result = std::move(result);
  pairs_[pair].measured = true;
  for (const int index : {pair, pair + 1}) {
    --images_[index].pairsLeft;
    release(index);
  }
}

void PairPipeline::release(int index) {
  ImageWork& work = images_[index];
  // Both the last measurement and takeImage() call this, and whichever comes later drops the
  // image.
  if (work.pairsLeft == 0 && index < imagesTaken_) work.read.image.release();
}

DecodedImage PairPipeline::takeImage(int index) {
  DecodedImage taken;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || images_[index].decoded; });
    // Copied before release(), so the caller's reference keeps the pixels alive.
    taken = images_[index].read;
    imagesTaken_ = index + 1;
    release(index);
  }
  changed_.notify_all();
  return taken;
}

PairMeasurement PairPipeline::takePair(int pair) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || pairs_[pair].measured; });
  // Moves the result out, so a second call for the same pair would not get it again.
  return std::move(pairs_[pair].result);
}

}  // namespace pellmora
