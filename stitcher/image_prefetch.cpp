#include "stitcher/image_prefetch.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <memory>

#include "image/image_damage.h"
#include "stitcher/peak_memory.h"

namespace pellmora {
namespace {

// Threads reading, decoding and shrinking left strips, and threads searching
// the strips, by the CPUs this process may use: one of each on two CPUs or
// fewer, so that the pair loop keeps a CPU of its own. A search holds about
// half a gigabyte for a 24-megapixel image. The second searcher helps
// through the first third of the pairs only, while the composite is small:
// the searches then end well before the composite is whole, and their
// memory never adds to a large one.
int preparersFor(int cpus) { return cpus > 2 ? 2 : 1; }
int searchersFor(int cpus) { return cpus > 3 ? 2 : 1; }

}  // namespace

int ImagePrefetch::searchesFitting(const std::vector<std::string>& paths) {
  const int cpus = tbb::info::default_concurrency();
  // The pairs search their first strips beside the searchers; the output
  // is written on every CPU.
  // What other programs hold now is not this run's to take.
  return searchesThatFit(paths, searchersFor(cpus) + 1, cpus,
                         std::min(platform::processMemoryLimit(),
                                  platform::availableMemory()));
}

ImagePrefetch::ImagePrefetch(std::vector<std::string> paths, bool rotate,
                             std::uint64_t memoryLimit, int searches)
    : paths_(std::move(paths)),
      rotate_(rotate),
      memoryLimit_(memoryLimit),
      preparers_(preparersFor(tbb::info::default_concurrency())),
      searchers_(searches <= 0
                     ? searchersFor(tbb::info::default_concurrency())
                     : std::clamp(searches - 1, 1,
                                  searchersFor(tbb::info::default_concurrency()))),
      oneSearchAtATime_(searches == 1),
      work_(paths_.size()) {
  for (ImageWork& work : work_) {
    work.leftFeatures = work.features.get_future().share();
  }
  try {
    for (int i = 0; i < preparers_; ++i) {
      threads_.emplace_back([this] { prepareStrips(); });
    }
    for (int i = 0; i < searchers_; ++i) {
      threads_.emplace_back([this, i] { searchStrips(i); });
    }
  } catch (...) {
    stopAndJoin();
    throw;
  }
}

ImagePrefetch::~ImagePrefetch() { stopAndJoin(); }

void ImagePrefetch::stopAndJoin() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  decoded_.clear();
}

void ImagePrefetch::prepareStrips() {
  const int count = static_cast<int>(paths_.size());
  for (;;) {
    int index;
    {
      std::unique_lock lock(mutex_);
      // Strips are prepared no further ahead than the searchers can use.
      changed_.wait(lock, [&] {
        return stopping_ || nextToRead_ >= count ||
               (nextToRead_ <= taken_ + kFilesAhead &&
                nextToRead_ <= nextToSearch_ + preparers_);
      });
      if (stopping_ || nextToRead_ >= count) return;
      index = nextToRead_++;
    }
    std::shared_ptr<const EncodedImage> encoded;
    std::string problem;
    std::string damage;
    try {
      auto read =
          std::make_shared<EncodedImage>(readEncodedImage(paths_[index]));
      refuseOversized(*read, paths_[index], count, memoryLimit_);
      damage = jpegDamage(*read);
      encoded = std::move(read);
    } catch (const UnreadableImage& error) {
      problem = error.what();
    } catch (...) {
      // Out of memory: without bytes the image counts as unreadable.
    }
    {
      // The first image has no strip: it is ready once read, and decoded
      // for its pair alone.
      std::lock_guard lock(mutex_);
      work_[index].encoded = encoded;
      work_[index].problem = problem;
      work_[index].damage = damage;
      work_[index].bytesRead = true;
      work_[index].stripReady = index == 0;
    }
    changed_.notify_all();
    if (index == 0) continue;
    LeftStrip left;
    cv::Mat image;
    try {
      if (encoded) image = decodeImage(*encoded, rotate_);
      if (!image.empty()) left = shrinkLeftStrip(image);
    } catch (...) {
      left.shrinkFailure = std::current_exception();
      image = cv::Mat();
    }
    {
      std::lock_guard lock(mutex_);
      ImageWork& work = work_[index];
      if (!image.empty() && mayKeepDecoded(index, image.total() * 3)) {
        work.decoded = std::move(image);
        work.encoded.reset();
      }
      work.left = std::move(left);
      work.stripReady = true;
    }
    encoded.reset();
    changed_.notify_all();
  }
}

std::unique_lock<std::mutex> ImagePrefetch::searchTurn() {
  {
    std::lock_guard lock(mutex_);
    if (!oneSearchAtATime_ &&
        3 * taken_ < 2 * static_cast<int>(paths_.size())) {
      return {};
    }
  }
  return std::unique_lock(searchTurn_);
}

bool ImagePrefetch::mayKeepDecoded(int index, std::size_t bytes) {
  const std::uint64_t room = std::min<std::uint64_t>(kKeptDecodedBytes, memoryLimit_ / 8);
  if (index > taken_ + 1 && heldBytes_ + bytes > room) return false;
  heldBytes_ += bytes;
  return true;
}

void ImagePrefetch::searchStrips(int searcher) {
  const int count = static_cast<int>(paths_.size());
  for (;;) {
    cv::Mat grey;
    std::promise<StripFeatures> features;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || nextToSearch_ >= count ||
               work_[nextToSearch_].stripReady;
      });
      if (stopping_ || nextToSearch_ >= count) return;
      if (searcher > 0 && 3 * taken_ >= count) return;
      const int index = nextToSearch_++;
      ImageWork& work = work_[index];
      grey = work.left.grey;
      features = std::move(work.features);
      // The strip stays for the pair until it has been taken.
      if (taken_ >= index) work.left = LeftStrip();
    }
    changed_.notify_all();
    // Without a strip the pair fails before it asks for features.
    if (grey.empty()) continue;
    try {
      const std::unique_lock turn = searchTurn();
      features.set_value(detectFeatures(grey, cv::Mat()));
    } catch (...) {
      features.set_exception(std::current_exception());
    }
  }
}

PreparedImage ImagePrefetch::decodeForPair(int index) {
  std::shared_ptr<const EncodedImage> encoded;
  PreparedImage decoded;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || work_[index].stripReady; });
    if (!work_[index].stripReady) return decoded;
    ImageWork& work = work_[index];
    encoded = std::move(work.encoded);
    decoded.problem = work.problem;
    decoded.damage = work.damage;
    if (!work.decoded.empty()) {
      heldBytes_ -= work.decoded.total() * 3;
      decoded.image = std::move(work.decoded);
      work.decoded = cv::Mat();
    }
  }
  changed_.notify_all();
  if (decoded.image.empty() && encoded) {
    decoded.image = decodeImage(*encoded, rotate_);
  }
  if (decoded.image.empty() && decoded.problem.empty()) {
    decoded.problem =
        UnreadableImage(paths_[index], encoded ? whyUndecodable(*encoded) : "")
            .what();
  }
  return decoded;
}

void ImagePrefetch::decodeUpTo(int index) {
  for (; decodeLaunched_ < index; ++decodeLaunched_) {
    const int next = decodeLaunched_ + 1;
    decoded_[next] = std::async(std::launch::async,
                                [this, next] { return decodeForPair(next); });
  }
}

PreparedImage ImagePrefetch::take(int index) {
  const int last = static_cast<int>(paths_.size()) - 1;
  decodeUpTo(std::min(index + kDecodedAhead, last));
  auto found = decoded_.find(index);
  std::future<PreparedImage> decoding = std::move(found->second);
  decoded_.erase(found);
  PreparedImage prepared;
  try {
    prepared = decoding.get();
  } catch (const std::exception&) {
    prepared.image = cv::Mat();
    prepared.problem = UnreadableImage(paths_[index], "").what();
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || work_[index].stripReady; });
    taken_ = index;
    if (index > 0 && !prepared.image.empty()) {
      prepared.left = work_[index].left;
      prepared.leftFeatures = work_[index].leftFeatures;
      // The strip stays for its search until that has begun.
      if (nextToSearch_ > index) work_[index].left = LeftStrip();
    }
  }
  changed_.notify_all();
  return prepared;
}

}  // namespace pellmora
