#include "common/folder_lock.h"

namespace pellmora {

FolderLock::FolderLock(const std::string& folder, const OutputSink& print) {
  // A folder that cannot be opened fails the run that lists it.
  using Attempt = platform::FolderLockHandle::Attempt;
  if (handle_.tryLock(folder) != Attempt::Held) return;
  print("Waiting for another run on " + folder + " to finish");
  handle_.wait();
}

}  // namespace pellmora
