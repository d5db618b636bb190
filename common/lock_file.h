// Runs on one core folder from different machines (or from two mounts of
// one share) exclude each other through a lock file in the folder, made by
// an exclusive create, which network file systems honour where they do not
// honour advisory locks. The file names the host, the process and the start
// of the run holding it, and goes when the run ends. A lock file of this
// host whose process no longer runs (or whose number another process has
// now) is taken over; one of another host is
// reported with its host and age and taken over only when asked to.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/output.h"

namespace pellmora {

// The lock file's name, in the core folder.
inline constexpr const char* kLockFileName = ".pellmora.lock";

// Who holds a lock file, as it says.
struct LockHolder {
  std::string host;
  std::int64_t process = 0;
  std::int64_t started = 0;  // seconds since 1970, UTC
  // When the process started (platform::processStartTime), which tells it
  // from a later process that got its number; absent from older lock files.
  std::optional<std::int64_t> processStart = std::nullopt;
  friend bool operator==(const LockHolder&, const LockHolder&) = default;
};

// The lock file's text for `holder`, and the holder of a text; nothing for a
// text that is not a whole lock file (one still being written, or broken).
std::string lockFileText(const LockHolder& holder);
std::optional<LockHolder> lockHolderOf(std::string_view text);

// What a run finding a lock file does.
enum class LockVerdict {
  Wait,      // a running process of this host holds it
  TakeOver,  // left by a process of this host that no longer runs
  Refuse,    // another host's, or unreadable: reported, not touched
};

// The verdict on `holder` (none: unreadable) for a run on `thisHost`;
// `running` says whether the holder's process runs on this host (a process
// with its number that started at another time is not it).
LockVerdict judgeLock(const std::optional<LockHolder>& holder,
                      const std::string& thisHost, bool running);

// Thrown when another host's run holds the folder: the message names the
// folder, the host, the process, since when and how to take the lock over.
class FolderLockedElsewhere : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<folder> is being stitched by process P on host H since <time> (N minutes
// ago; lock file <path>); ..." for a lock held for `age` seconds.
std::string lockedElsewhereMessage(const std::string& folder,
                                   const std::string& path,
                                   const std::optional<LockHolder>& holder,
                                   std::int64_t age);

// Why a stitch of `folder` would be refused now: the message for another
// host's lock file, or an unreadable one, in it, or for one that cannot be
// read at all; nothing otherwise.
std::optional<std::string> foreignLock(const std::string& folder);

class FolderLockFile {
 public:
  // Creates the lock file of `folder`; while a running process of this host
  // holds it, prints "Waiting for another run on <folder> to finish" once
  // and waits; takes over a stale one, or any when `forceUnlock`, printing
  // whose it was. Throws FolderLockedElsewhere for another host's, and
  // std::runtime_error naming the file and the system's reason for one that
  // cannot be read (after a few tries a moment apart). Where no
  // file can be created in the folder, nothing is locked (the run's own
  // writes then fail, naming their files).
  FolderLockFile(const std::string& folder, const OutputSink& print,
                 bool forceUnlock);
  // Removes the lock file while it is still this run's.
  ~FolderLockFile();
  FolderLockFile(const FolderLockFile&) = delete;
  FolderLockFile& operator=(const FolderLockFile&) = delete;

 private:
  std::string path_;
  std::optional<LockHolder> held_;
};

// Removes every lock file this process holds; for an interrupted run, just
// before it exits.
void removeHeldLockFiles();

}  // namespace pellmora
