// Runs on one core folder exclude each other, in this process or any other
// (the window's and pellmora-batch's alike): an advisory lock (flock) on the
// folder itself, so that no file is left in it. Where the file system cannot
// lock a folder, nothing is locked.
#pragma once

#include <string>

#include "common/output.h"

namespace pellmora {

class FolderLock {
 public:
  // Locks `folder`; while another run holds it, prints "Waiting for another
  // run on <folder> to finish" once and waits.
  FolderLock(const std::string& folder, const OutputSink& print);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace pellmora
