/*
 * Reports how far a running stacking program has come by comparing a folder's images with a
 * listing taken earlier. The constructor takes that listing before it starts the thread, and each
 * round of watch() lists the folder again and counts what is new or changed. The destructor sets
 * stop_ under the mutex, wakes the thread and joins it, so once it returns no callback runs.
 */
#include "stages/stack/stack_watch.h"

#include <algorithm>
#include <system_error>

#include "common/folder_contents.h"
#include "common/path_text.h"
#include "common/platform/folder_listing.h"

namespace fs = std::filesystem;

namespace pellmora {

ImageTimes imageTimes(const std::string& folder) {
  ImageTimes times;
  std::error_code error;
  for (const platform::ListedEntry& entry :
       platform::listFolder(folder, error)) {
    const std::string& name = entry.name;
    if (name.empty() || name[0] == '.' || !isJpegName(name) ||
        !entry.isRegularFile()) {
      continue;
    }
    // A file that vanishes after the listing gets the minimum time here instead of throwing.
    std::error_code timeError;
    times[name] = fs::last_write_time(pathFromUtf8(folder) / pathFromUtf8(name),
                                      timeError);
  }
  return times;
}

int imagesWritten(const ImageTimes& before, const ImageTimes& now) {
  return static_cast<int>(
      std::count_if(now.begin(), now.end(), [&before](const auto& image) {
        const auto earlier = before.find(image.first);
        return earlier == before.end() || earlier->second != image.second;
      }));
}

StackWatch::StackWatch(std::string folder, int positions,
                       StackProgress progress,
                       std::chrono::milliseconds interval)
    : folder_(std::move(folder)),
      positions_(positions),
      progress_(std::move(progress)),
      interval_(interval),
      before_(imageTimes(folder_)) {
  if (progress_ && positions_ > 0) thread_ = std::thread([this] { watch(); });
}

StackWatch::~StackWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopping_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StackWatch::watch() {
  int told = 0;
  std::unique_lock lock(mutex_);
  do {
    // With 5 positions and 2 images written this gives min(5, 2 + 1) = 3; after the fifth image
    // the cap holds it at 5.
    const int position =
        std::min(positions_, imagesWritten(before_, imageTimes(folder_)) + 1);
    if (position != told) {
      told = position;
      // The callback runs unlocked, so the destructor can set stop_ meanwhile; the wait below
      // tests stop_ before it sleeps.
      lock.unlock();
      progress_(position, positions_);
      lock.lock();
    }
  } while (!stopping_.wait_for(lock, interval_, [this] { return stop_; }));
}

}  // namespace pellmora
