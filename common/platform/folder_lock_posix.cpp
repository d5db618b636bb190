/*
 * Locks a folder with flock on its own descriptor, kept in native_ from tryLock until release,
 * which closes it and so drops the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform/folder_lock.h"

namespace pellmora::platform {

FolderLockHandle::~FolderLockHandle() { release(); }

void FolderLockHandle::release() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
  native_ = -1;
}

FolderLockHandle::Attempt FolderLockHandle::tryLock(const std::string& folder) {
  release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Attempt::Unlockable;
  native_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::Locked;
  // The descriptor stays open so that wait() can block on it; other failures close it.
  if (errno == EWOULDBLOCK) return Attempt::Held;
  release();
  return Attempt::Unlockable;
}

bool FolderLockHandle::wait() {
  int locked;
  do {
    // A signal can interrupt the blocking call, which is then made again.
    locked = ::flock(static_cast<int>(native_), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return true;
  release();
  return false;
}

}  // namespace pellmora::platform
