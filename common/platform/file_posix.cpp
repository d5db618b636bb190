/*
 * Implements the file interface on POSIX calls. The functions that open files go through openWith,
 * which yields either a File owning a descriptor or an empty File and the reason. A File is the
 * single owner of its descriptor: moving or closing it leaves -1 behind, and the destructor closes
 * what is left. Functions with an error argument clear it on success and fill it from errno on
 * failure, so callers can test it after each call.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "common/platform/file.h"

namespace pellmora::platform {
namespace {

// Must be called right after the failing call, before another one can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

int descriptorOf(File::Native native) { return static_cast<int>(native); }

FileStatus statusFrom(const struct stat& status) {
  FileStatus result;
  result.regular = S_ISREG(status.st_mode);
  // A negative size is raised to 0 first, since the cast would turn it into a huge number.
  result.size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
  result.modified = status.st_mtime;
  result.volume = static_cast<std::uint64_t>(status.st_dev);
  result.index = static_cast<std::uint64_t>(status.st_ino);
  return result;
}

File openWith(const std::string& path, int flags, std::error_code& error,
              mode_t mode = 0) {
  // Setting O_CLOEXEC while opening leaves no moment in which a program started by another thread
  // could inherit the descriptor. The mode matters only when the flags create a file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    error = lastError();
    return File();
  }
  error.clear();
  return File(fd);
}

}  // namespace

File::~File() {
  // An error of this close is lost; a writer that must know of it calls close() before.
  if (isOpen()) ::close(descriptorOf(native_));
}

File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, moving a File onto itself would close its descriptor and then keep the
  // closed number.
  if (this != &other) {
    if (isOpen()) ::close(descriptorOf(native_));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

bool File::isOpen() const { return native_ >= 0; }

std::size_t File::read(void* into, std::size_t size, std::error_code& error) {
  auto* bytes = static_cast<char*>(into);
  std::size_t done = 0;
  error.clear();
  // One call may return less than was asked for, so this goes on until the buffer is full or a
  // call returns 0, the end. After an error the result still counts the bytes read before it, so
  // the caller has to look at `error` and not only at the count.
  while (done < size) {
    const ssize_t got =
        ::read(descriptorOf(native_), bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = lastError();
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool File::writeAll(const void* bytes, std::size_t size,
                    std::error_code& error) {
  const auto* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote =
        ::write(descriptorOf(native_), from + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, and repeating it could loop forever, so it is
    // reported as an I/O error. With a size of 0 the loop is never entered and the call succeeds.
    if (wrote <= 0) {
      error =
          wrote < 0 ? lastError() : std::make_error_code(std::errc::io_error);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  error.clear();
  return true;
}

std::int64_t File::seek(std::int64_t offset, int whence,
                        std::error_code& error) {
  const off_t position =
      ::lseek(descriptorOf(native_), static_cast<off_t>(offset), whence);
  if (position < 0) {
    error = lastError();
    return -1;
  }
  error.clear();
  return position;
}

FileStatus File::status(std::error_code& error) const {
  struct stat status {};
  if (::fstat(descriptorOf(native_), &status) != 0) {
    error = lastError();
    return {};
  }
  error.clear();
  return statusFrom(status);
}

bool File::flush(std::error_code& error) {
  if (::fsync(descriptorOf(native_)) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

bool File::close(std::error_code& error) {
  // The member becomes -1 before the close, so that even after a failed close the destructor does
  // not close the number again; another thread may have been given it for a new file by then.
  const int fd = descriptorOf(std::exchange(native_, -1));
  if (::close(fd) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

File openForReading(const std::string& path, std::error_code& error,
                    bool sequential) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  File file = openWith(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, error);
  if (file.isOpen() && sequential) {
    // Nothing is lost when the system ignores the hint.
    posix_fadvise(descriptorOf(file.native()), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return file;
}

File createNewFile(const std::string& path, std::error_code& error) {
  // O_EXCL makes the open fail on an existing name, even a link that leads nowhere. The process's
  // umask takes its bits away from 0666: with 022 the file gets 0644.
  return openWith(path, O_RDWR | O_CREAT | O_EXCL, error, 0666);
}

File openForFlushing(const std::string& path, std::error_code& error) {
  // fsync takes a descriptor opened for reading.
  return openWith(path, O_RDONLY, error);
}

std::FILE* openStream(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::string pathForLibraries(const std::string& path) { return path; }

EntryKind entryKind(const std::string& path) {
  struct stat status {};
  // lstat looks at a link itself where stat would follow it. Whatever makes it fail gives Missing,
  // so a folder that may not be searched looks the same as an absent entry.
  if (::lstat(path.c_str(), &status) != 0) return EntryKind::Missing;
  if (S_ISREG(status.st_mode)) return EntryKind::RegularFile;
  if (S_ISLNK(status.st_mode)) return EntryKind::Link;
  if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

FileStatus statusOf(const std::string& path, std::error_code& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = lastError();
    return {};
  }
  error.clear();
  return statusFrom(status);
}

bool replaceFile(const std::string& from, const std::string& to,
                 std::error_code& error) {
  // rename works only within one file system; a temporary file therefore belongs in the folder of
  // its target.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

void flushFolder(const std::string& folder) {
  std::error_code error;
  // O_DIRECTORY refuses a path that is not a folder. Reading access is enough for fsync.
  File handle = openWith(folder, O_RDONLY | O_DIRECTORY, error);
  if (!handle.isOpen()) {
    throw std::runtime_error("cannot open " + folder + ": " + error.message());
  }
  // Some file systems cannot flush a folder; their entries are as safe as
  // they get.
  if (!handle.flush(error) && error != std::errc::invalid_argument &&
      error != std::errc::not_supported) {
    throw std::runtime_error("cannot flush " + folder + ": " + error.message());
  }
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool folderWritable(const std::string& folder) {
  // Making an entry takes both the right to write the folder and the right to search it. access
  // judges by the real user, not the effective one.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::size_t longestFileName(const std::string& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both when there is no limit and when it fails; NAME_MAX stands in for
  // either.
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

std::size_t fileNameLength(std::string_view name) { return name.size(); }

}  // namespace pellmora::platform
