// Runs on one core folder exclude each other, in this process or any other
// (the window's and pellmora-batch's alike), through a lock that leaves no
// file in the folder (see platform/folder_lock.h). Where the file system
// cannot lock a folder, nothing is locked.
#pragma once

#include <string>

#include "common/output.h"
#include "common/platform/folder_lock.h"

namespace pellmora {

class FolderLock {
 public:
  // Locks `folder`; while another run holds it, prints "Waiting for another
  // run on <folder> to finish" once and waits.
  FolderLock(const std::string& folder, const OutputSink& print);

 private:
  platform::FolderLockHandle handle_;
};

}  // namespace pellmora
