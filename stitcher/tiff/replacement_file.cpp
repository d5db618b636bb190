#include "stitcher/tiff/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pellmora {
namespace {

std::string systemReason(int errorNumber) { return std::strerror(errorNumber); }

// ".<name>.<process>-<count>.tmp" beside the destination: hidden, and unique
// among the writers of this process and of others.
std::string temporaryNameFor(const std::string& destination) {
  static std::atomic<unsigned long> count = 0;
  const std::filesystem::path path(destination);
  const std::string name = "." + path.filename().string() + "." +
                           std::to_string(::getpid()) + "-" +
                           std::to_string(count++) + ".tmp";
  return (path.parent_path() / name).string();
}

}  // namespace

ReplacementFile::ReplacementFile(std::string destination)
    : destination_(std::move(destination)) {
  do {
    temporary_ = temporaryNameFor(destination_);
    // 0666 before the umask, as for any newly created file.
    fd_ =
        ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EEXIST);
  if (fd_ < 0) {
    const std::string folder =
        std::filesystem::path(destination_).parent_path().string();
    throw std::runtime_error("cannot create a file in " +
                             (folder.empty() ? "." : folder) + ": " +
                             systemReason(errno));
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void ReplacementFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  // A delayed write error (e.g. on a network share) can surface at close.
  if (::close(fd) != 0) {
    throw std::runtime_error("cannot close " + temporary_ + ": " +
                             systemReason(errno));
  }
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + temporary_ + ": " +
                             systemReason(errno));
  }
  committed_ = true;
}

}  // namespace pellmora
