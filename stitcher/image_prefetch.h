// The work on a run's images that does not depend on the composite, done
// ahead of the pair loop on other threads: reading every file once,
// decoding it, and preparing and searching its left strip. The decoded
// image is kept for its pair while the memory set aside for that allows,
// and otherwise dropped and decoded again, from the bytes read, just before
// its pair needs it. How many threads do this follows the CPUs this process
// may use (see image_prefetch.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/memory_limit.h"
#include "image/image_file.h"
#include "stitcher/offset_estimation.h"

namespace pellmora {

// How many files may be read, and kept in memory, beyond the image taken
// last.
inline constexpr int kFilesAhead = 24;
// Images decoded for their pairs beyond the one taken last.
inline constexpr int kDecodedAhead = 1;
// Decoded images kept for their pairs may hold this much together, or an
// eighth of the memory the process may use when that is less; the image the
// pairs take next is always kept. More would raise the run's peak memory,
// which comes while searches run side by side beside a growing composite.
inline constexpr std::uint64_t kKeptDecodedBytes = std::uint64_t(160) << 20;

// One image of the run: empty when unreadable, `problem` then saying why
// ("cannot read <path>..."). For every image but the first, its left strip
// and, possibly still on its way, that strip's unmasked features (the future
// holds a failure of the search).
struct PreparedImage {
  cv::Mat image;
  std::string problem;
  // What the JPEG decoder warns of in the file (see jpegDamage); empty for
  // a sound file.
  std::string damage;
  LeftStrip left;
  std::shared_future<StripFeatures> leftFeatures;
};

class ImagePrefetch {
 public:
  // Starts on the images at `paths`, rotated as readImage does when
  // `rotate`. Each file is read once; an image too large for
  // `memoryLimit` bytes, alone or as a composite of the run, is refused
  // before it is decoded. At most `searches` keypoint searches run at once,
  // those of the pairs (see searchTurn) included; 0: as many as the CPUs
  // allow.
  ImagePrefetch(std::vector<std::string> paths, bool rotate,
                std::uint64_t memoryLimit = platform::processMemoryLimit(),
                int searches = 0);

  // How many keypoint searches a run over `paths` may run at once on this
  // process's CPUs within the memory it may use and the machine has free
  // (see peak_memory.h); throws
  // MemoryShortage, naming the largest image and the figures, when not even
  // one fits. Reads the files' headers only.
  static int searchesFitting(const std::vector<std::string>& paths);
  // Stops the work ahead, waiting for what is under way.
  ~ImagePrefetch();
  ImagePrefetch(const ImagePrefetch&) = delete;
  ImagePrefetch& operator=(const ImagePrefetch&) = delete;

  // The image at `index`, waiting until it is decoded and its strip shrunk
  // (its features may follow later); indexes are taken once each, in
  // increasing order. A failure to read gives an empty image.
  PreparedImage take(int index);

  // Held around a keypoint search of the run. Through the last third of
  // the pairs, while the composite is largest, searches take turns, so that
  // their buffers serve one after the other and never add to the composite
  // together; with one search at a time they always do. Empty while
  // searches may run side by side.
  std::unique_lock<std::mutex> searchTurn();

 private:
  struct ImageWork {
    bool bytesRead = false;   // the file has been read into bytes
    bool stripReady = false;  // left, and decoded or encoded, are final
    // The file's content, until the image has been decoded for its pair;
    // none when unreadable, `problem` then saying why.
    std::shared_ptr<const EncodedImage> encoded;
    std::string problem;
    std::string damage;
    // The image decoded for its strip, kept for its pair (its bytes then
    // dropped) while heldBytes_ allows.
    cv::Mat decoded;
    LeftStrip left;
    std::promise<StripFeatures> features;
    std::shared_future<StripFeatures> leftFeatures;
  };

  void prepareStrips();
  // Whether the decoded image of `index`, of `bytes`, may be kept for its
  // pair; counts it in heldBytes_ when it may. Called with mutex_ held.
  bool mayKeepDecoded(int index, std::size_t bytes);
  void searchStrips(int searcher);
  void decodeUpTo(int index);
  PreparedImage decodeForPair(int index);
  void stopAndJoin();

  const std::vector<std::string> paths_;
  const bool rotate_;
  const std::uint64_t memoryLimit_;
  const int preparers_;
  const int searchers_;
  const bool oneSearchAtATime_;
  std::vector<ImageWork> work_;

  std::mutex mutex_;
  std::mutex searchTurn_;
  std::condition_variable changed_;
  int nextToRead_ = 0;
  int nextToSearch_ = 1;
  int taken_ = -1;
  std::size_t heldBytes_ = 0;  // of decoded images kept for their pairs
  bool stopping_ = false;

  int decodeLaunched_ = -1;
  std::map<int, std::future<PreparedImage>> decoded_;
  std::vector<std::thread> threads_;
};

}  // namespace pellmora
