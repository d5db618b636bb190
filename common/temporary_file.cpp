#include "common/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// Eight hex digits of the machine's name (FNV-1a), so that a process number
// is only ever compared with the processes of the machine that made it.
const std::string& hostTag() {
  static const std::string tag = [] {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    std::uint32_t hash = 2166136261u;
    for (const char* c = name; *c != '\0'; ++c) {
      hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return std::string(text);
  }();
  return tag;
}

// Groups: the destination's name (perhaps shortened), host, process.
const std::regex& temporaryNamePattern() {
  static const std::regex pattern(
      R"(\.(.+)\.([0-9a-f]{8})\.([0-9]+)-[0-9]+\.tmp(\.[A-Za-z0-9]{6})?)");
  return pattern;
}

// The temporary names of earlier versions: ".<name>.<process>-<count>.tmp".
const std::regex& earlierTemporaryNamePattern() {
  static const std::regex pattern(R"(\..+\.[0-9]+-[0-9]+\.tmp)");
  return pattern;
}

std::string folderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::mutex liveMutex;
std::set<std::string>& liveTemporaries() {
  static std::set<std::string> live;
  return live;
}

void flushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(systemError("cannot open", folder));
  // Some file systems cannot flush a folder; their entries are as safe as
  // they get.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
    const std::string failure = systemError("cannot flush", folder);
    ::close(fd);
    throw std::runtime_error(failure);
  }
  ::close(fd);
}

void renameAndFlush(const std::string& file, const std::string& destination) {
  if (std::rename(file.c_str(), destination.c_str()) != 0) {
    throw std::runtime_error(systemError("cannot rename", file));
  }
  forgetTemporary(file);
  flushFolder(folderOf(destination));
}

}  // namespace

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::size_t longestFileName(const std::string& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

std::string temporaryPathFor(const std::string& destination) {
  static std::atomic<unsigned long> count = 0;
  const fs::path path(destination);
  const std::string suffix = "." + hostTag() + "." +
                             std::to_string(::getpid()) + "-" +
                             std::to_string(count++) + ".tmp";
  const std::size_t room =
      longestFileName(folderOf(destination)) - kTemporaryNameSpare - suffix.size();
  std::string name = "." + path.filename().string();
  if (name.size() > room) name.resize(std::max<std::size_t>(room, 2));
  return (path.parent_path() / (name + suffix)).string();
}

bool isTemporaryFileName(const std::string& fileName) {
  return std::regex_match(fileName, temporaryNamePattern()) ||
         std::regex_match(fileName, earlierTemporaryNamePattern());
}

TemporaryFile::TemporaryFile(std::string destination)
    : destination_(std::move(destination)) {
  // A file, or a link, is replaced; a folder, a device or a FIFO is not.
  struct stat status {};
  if (::lstat(destination_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISLNK(status.st_mode)) {
    throw std::runtime_error("cannot replace " + destination_ + ": " +
                             (S_ISDIR(status.st_mode) ? std::strerror(EISDIR)
                                                      : "not a regular file"));
  }
  std::lock_guard lock(liveMutex);
  do {
    path_ = temporaryPathFor(destination_);
    // O_EXCL: never opened through a name or link that is already there.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EEXIST);
  if (fd_ < 0) {
    throw std::runtime_error(
        systemError("cannot create a file in", folderOf(destination_)));
  }
  liveTemporaries().insert(path_);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    ::unlink(path_.c_str());
    forgetTemporary(path_);
  }
}

void TemporaryFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::fsync(fd) != 0) {
    const std::string failure = systemError("cannot write", path_);
    ::close(fd);
    throw std::runtime_error(failure);
  }
  // A delayed write error (e.g. on a network share) can surface at close.
  if (::close(fd) != 0) {
    throw std::runtime_error(systemError("cannot close", path_));
  }
  renameAndFlush(path_, destination_);
  committed_ = true;
}

void replaceFileContents(const std::string& path, std::string_view text) {
  TemporaryFile file(path);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(file.descriptor(), text.data() + written,
                              text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  file.commit();
}

void commitDurably(const std::string& file, const std::string& destination) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(systemError("cannot open", file));
  if (::fsync(fd) != 0) {
    const std::string failure = systemError("cannot write", file);
    ::close(fd);
    throw std::runtime_error(failure);
  }
  ::close(fd);
  renameAndFlush(file, destination);
}

void rememberTemporary(const std::string& path) {
  std::lock_guard lock(liveMutex);
  liveTemporaries().insert(path);
}

void forgetTemporary(const std::string& path) {
  std::lock_guard lock(liveMutex);
  liveTemporaries().erase(path);
}

void removeLiveTemporaries() {
  std::lock_guard lock(liveMutex);
  for (const std::string& path : liveTemporaries()) {
    ::unlink(path.c_str());
    // What a library writes under a name made from this one.
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".";
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folderOf(path), error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix) &&
          name.size() == prefix.size() + kTemporaryNameSpare - 1) {
        ::unlink(entry.path().c_str());
      }
    }
  }
  liveTemporaries().clear();
}

void removeStaleTemporaries(
    const std::string& folder, const std::string& destinationName,
    const std::function<void(const std::string&)>& removed) {
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    const std::string name = entry.path().filename().string();
    std::smatch parts;
    if (!std::regex_match(name, parts, temporaryNamePattern())) continue;
    // A shortened name keeps the destination name's beginning.
    const bool ours = destinationName.starts_with(parts[1].str());
    if (!ours || parts[2].str() != hostTag()) continue;
    const long process = std::strtol(parts[3].str().c_str(), nullptr, 10);
    if (process <= 0 || ::kill(static_cast<pid_t>(process), 0) == 0 ||
        errno != ESRCH) {
      continue;
    }
    if (::unlink(entry.path().c_str()) == 0) removed(entry.path().string());
  }
}

}  // namespace pellmora
