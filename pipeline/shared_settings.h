// The main window's settings as the workers see them: the four check boxes and
// the scale image path. The window (or the batch runner) writes them on its
// own thread; any thread may read them, and a read gives the latest write.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace pellmora {

class SharedSettings {
 public:
  std::atomic<bool> maskImages{false};    // "Mask Images"
  std::atomic<bool> verticalCore{false};  // "Vertical Core"
  std::atomic<bool> stackImages{true};    // "Stack Images"
  std::atomic<bool> archiveImages{true};  // "Achive Images"
  // Write <name>_qc.png beside each stitched image (pellmora-batch --qc, or
  // QcPicture in config.ini); no check box of its own.
  std::atomic<bool> qcPicture{false};
  // Accurate placement (see PlacementMode): --accurate, or the window's
  // AccuratePlacement setting.
  std::atomic<bool> accuratePlacement{false};
  // Take over a folder's lock file that a run on another host left
  // (pellmora-batch --force-unlock).
  std::atomic<bool> forceUnlock{false};

  // Always yields a whole path, the old or the new one.
  std::string scalePath() const {
    std::lock_guard lock(mutex_);
    return scalePath_;
  }
  void setScalePath(std::string path) {
    std::lock_guard lock(mutex_);
    scalePath_ = std::move(path);
  }

 private:
  mutable std::mutex mutex_;
  std::string scalePath_;
};

}  // namespace pellmora
