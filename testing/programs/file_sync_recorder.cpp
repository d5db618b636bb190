// Loaded into a program under test with LD_PRELOAD, records the calls that
// make a written file durable, in the order they were made, one line each
// appended to the file that PELLMORA_SYNC_LOG names:
//   fsync <path>             (fdatasync too; the descriptor's path)
//   rename <from> <to>       (renameat and renameat2 too; absolute paths)
// With PELLMORA_SYNC_HOLD set, the first fsync of a path that contains its
// value writes that path to the FIFO that PELLMORA_SYNC_ANNOUNCE names and
// then never returns, so that a test can act while the file is still under
// its temporary name. With PELLMORA_SYNC_FAIL set, every fsync of a path
// that contains its value fails with ENOSPC, as a full disk makes a delayed
// write fail.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// One line per call, written with one write() to a file opened for
// appending, so that the lines of threads never mix.
void record(const char* what, const char* first, const char* second) {
  const char* log = getenv("PELLMORA_SYNC_LOG");
  if (log == nullptr) return;
  char line[3 * PATH_MAX];
  const int length = snprintf(line, sizeof line, "%s %s%s%s\n", what, first,
                              second ? " " : "", second ? second : "");
  if (length <= 0 || static_cast<size_t>(length) >= sizeof line) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, line, length);
  close(fd);
}

void pathOfDescriptor(int fd, char* path) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, PATH_MAX - 1);
  path[length > 0 ? length : 0] = '\0';
}

// `name` relative to the folder `dirfd` (or the working folder) made
// absolute through its folder, which still exists after the rename.
void absolutePath(int dirfd, const char* name, char* path) {
  char folder[PATH_MAX];
  const char* slash = strrchr(name, '/');
  if (name[0] == '/') {
    snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - name),
             name);
  } else if (dirfd == AT_FDCWD) {
    if (getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
    if (slash != nullptr) {
      const size_t used = strlen(folder);
      snprintf(folder + used, sizeof folder - used, "/%.*s",
               static_cast<int>(slash - name), name);
    }
  } else {
    pathOfDescriptor(dirfd, folder);
    if (slash != nullptr) {
      const size_t used = strlen(folder);
      snprintf(folder + used, sizeof folder - used, "/%.*s",
               static_cast<int>(slash - name), name);
    }
  }
  char resolved[PATH_MAX];
  if (realpath(folder[0] ? folder : "/", resolved) == nullptr) {
    snprintf(resolved, sizeof resolved, "%s", folder);
  }
  const int length =
      snprintf(path, PATH_MAX, "%s/%s", strcmp(resolved, "/") ? resolved : "",
               slash ? slash + 1 : name);
  if (length < 0 || length >= PATH_MAX) path[0] = '\0';
}

void holdIfAsked(const char* path) {
  static bool held = false;
  const char* hold = getenv("PELLMORA_SYNC_HOLD");
  const char* announce = getenv("PELLMORA_SYNC_ANNOUNCE");
  if (held || hold == nullptr || announce == nullptr ||
      strstr(path, hold) == nullptr) {
    return;
  }
  held = true;
  const int fd = open(announce, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = write(fd, path, strlen(path));
    close(fd);
  }
  for (;;) pause();
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Records the call; returns whether it is to fail as on a full disk.
bool recordSync(int fd, const char* what) {
  char path[PATH_MAX];
  pathOfDescriptor(fd, path);
  holdIfAsked(path);
  record(what, path, nullptr);
  const char* fail = getenv("PELLMORA_SYNC_FAIL");
  return fail != nullptr && strstr(path, fail) != nullptr;
}

int fullDisk() {
  errno = ENOSPC;
  return -1;
}

void recordRename(int fromFolder, const char* from, int toFolder,
                  const char* to) {
  char fromPath[PATH_MAX];
  char toPath[PATH_MAX];
  absolutePath(fromFolder, from, fromPath);
  absolutePath(toFolder, to, toPath);
  record("rename", fromPath, toPath);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  return recordSync(fd, "fsync") ? fullDisk() : real(fd);
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  return recordSync(fd, "fsync") ? fullDisk() : real(fd);
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  const int result = real(from, to);
  if (result == 0) recordRename(AT_FDCWD, from, AT_FDCWD, to);
  return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto real =
      next<int (*)(int, const char*, int, const char*)>("renameat");
  const int result = real(fromFolder, from, toFolder, to);
  if (result == 0) recordRename(fromFolder, from, toFolder, to);
  return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) {
  static const auto real =
      next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const int result = real(fromFolder, from, toFolder, to, flags);
  if (result == 0) recordRename(fromFolder, from, toFolder, to);
  return result;
}

}  // extern "C"
