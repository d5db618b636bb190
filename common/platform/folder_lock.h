// An exclusive lock on a folder among the processes of this machine, held
// until dropped, that leaves no file in the folder: an advisory lock (flock)
// on the folder itself; on Windows, which cannot lock a folder, a named
// mutex for the folder's final path (case folded), which the system releases
// when its process ends. On Windows the thread that locked is the one that
// must drop it.
#pragma once

#include <cstdint>
#include <string>

namespace pellmora::platform {

class FolderLockHandle {
 public:
  enum class Attempt {
    Locked,      // the lock is ours
    Held,        // another holder has it: wait() waits for it
    Unlockable,  // the folder cannot be opened or locked: nothing is held
  };

  FolderLockHandle() = default;
  ~FolderLockHandle();
  FolderLockHandle(const FolderLockHandle&) = delete;
  FolderLockHandle& operator=(const FolderLockHandle&) = delete;

  // Tries to lock `folder` without waiting.
  Attempt tryLock(const std::string& folder);

  // After tryLock said Held: waits until the lock is free and takes it.
  // False when that fails; nothing is held then.
  bool wait();

 private:
  void release();

  std::intptr_t native_ = -1;
};

}  // namespace pellmora::platform
