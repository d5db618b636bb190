// How far the stacking program has come on a core folder, told while it
// runs: it writes one ".jpg" image per stack folder directly into the core
// folder, so the images there that are new or changed since it started are
// the positions done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace pellmora {

// Told which position the stacking program is at (from 1) and how many
// positions the core has.
using StackProgress = std::function<void(int position, int positions)>;

// The ".jpg" images (any letter case, no hidden ones) directly in a folder
// and when each was last written.
using ImageTimes = std::map<std::string, std::filesystem::file_time_type>;

// The images of `folder` now; none when it cannot be listed.
ImageTimes imageTimes(const std::string& folder);

// The images of `now` that are not in `before` or were written since.
int imagesWritten(const ImageTimes& before, const ImageTimes& now);

// From its construction to its destruction, looks at `folder` every
// `interval` on a thread of its own and tells `progress` the position, on
// that thread, whenever it changes; the first position (1) is told at once.
class StackWatch {
 public:
  StackWatch(
      std::string folder, int positions, StackProgress progress,
      std::chrono::milliseconds interval = std::chrono::milliseconds(500));
  ~StackWatch();
  StackWatch(const StackWatch&) = delete;
  StackWatch& operator=(const StackWatch&) = delete;

 private:
  void watch();

  const std::string folder_;
  const int positions_;
  const StackProgress progress_;
  const std::chrono::milliseconds interval_;
  const ImageTimes before_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pellmora
