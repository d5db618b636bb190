#include "common/lock_file.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/path_text.h"
#include "common/platform/calendar.h"
#include "common/platform/file.h"
#include "common/platform/process.h"

namespace pellmora {
namespace {

constexpr std::string_view kFirstLine = "pellmora lock";
// How often a waiting run looks at the lock file again.
constexpr std::chrono::milliseconds kWaitStep{500};
// A lock file that cannot be read may still be being written: it is read
// again for this long before it counts as unreadable.
constexpr int kUnreadableRetries = 4;

std::mutex heldMutex;
std::set<std::string>& heldLockFiles() {
  static std::set<std::string> held;
  return held;
}

std::string utcTime(std::int64_t seconds) {
  const std::optional<std::tm> parts =
      platform::utcFields(static_cast<std::time_t>(seconds));
  if (!parts) return std::to_string(seconds) + " seconds after 1970";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &*parts);
  return text;
}

std::string ageText(std::int64_t seconds) {
  if (seconds < 120) {
    return std::to_string(std::max<std::int64_t>(seconds, 0)) + " seconds";
  }
  if (seconds < 7200) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds / 3600) + " hours";
}

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Seconds since `started`; 0 for a start in the future (another host's
// clock), and no overflow for a start no clock gives.
std::int64_t secondsSince(std::int64_t started) {
  const std::int64_t current = now();
  if (started >= current) return 0;
  return started < 0 ? current : current - started;
}

// The system's part: the lock file made, read and removed.

enum class Created { Yes, Exists, Impossible };

// Creates `path` exclusively with `text` in it, on disk before it counts.
Created createExclusively(const std::string& path, const std::string& text) {
  std::error_code error;
  platform::File file = platform::createNewFile(path, error);
  if (!file.isOpen()) {
    return error == std::errc::file_exists ? Created::Exists
                                           : Created::Impossible;
  }
  const bool written =
      file.writeAll(text.data(), text.size(), error) && file.flush(error);
  if (!file.close(error) || !written) {
    platform::removeFile(path);
    return Created::Impossible;
  }
  return Created::Yes;
}

// The file's text; nothing when it is not there. Throws std::runtime_error
// naming the file when it is there but cannot be read.
std::optional<std::string> readText(const std::string& path) {
  std::error_code error;
  platform::File file = platform::openForReading(path, error);
  if (!file.isOpen() && error == std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  if (file.isOpen()) {
    while (const std::size_t got = file.read(chunk, sizeof chunk, error)) {
      text.append(chunk, got);
    }
  }
  if (error) {
    throw std::runtime_error("cannot read the lock file " + path + ": " +
                             error.message());
  }
  return text;
}

// Whether the holder's process, on this host, still runs: a process with its
// number that started at another time got the number after it ended.
bool holderRuns(const LockHolder& holder) {
  if (!platform::processRuns(static_cast<long>(holder.process))) return false;
  if (!holder.processStart) return true;
  const std::optional<std::int64_t> started =
      platform::processStartTime(static_cast<long>(holder.process));
  return !started || started == holder.processStart;
}

}  // namespace

std::string lockFileText(const LockHolder& holder) {
  std::string text = std::string(kFirstLine) + "\nhost " + holder.host +
                     "\nprocess " + std::to_string(holder.process) +
                     "\nstarted " + std::to_string(holder.started) + "\n";
  if (holder.processStart) {
    text += "process-start " + std::to_string(*holder.processStart) + "\n";
  }
  return text;
}

std::optional<LockHolder> lockHolderOf(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line;
  if (!std::getline(lines, line) || line != kFirstLine) return std::nullopt;
  LockHolder holder;
  bool host = false, process = false, started = false;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    try {
      std::size_t used = 0;
      if (key == "host" && !value.empty()) {
        holder.host = value;
        host = true;
      } else if (key == "process") {
        holder.process = std::stoll(value, &used);
        process = used == value.size();
      } else if (key == "started") {
        holder.started = std::stoll(value, &used);
        started = used == value.size();
      } else if (key == "process-start") {
        holder.processStart = std::stoll(value, &used);
        if (used != value.size()) return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // A file cut short lacks its last line, or that line's end.
  if (!host || !process || !started || !text.ends_with('\n')) {
    return std::nullopt;
  }
  return holder;
}

LockVerdict judgeLock(const std::optional<LockHolder>& holder,
                      const std::string& thisHost, bool running) {
  if (!holder || holder->host != thisHost) return LockVerdict::Refuse;
  return running ? LockVerdict::Wait : LockVerdict::TakeOver;
}

std::string lockedElsewhereMessage(const std::string& folder,
                                   const std::string& path,
                                   const std::optional<LockHolder>& holder,
                                   std::int64_t age) {
  if (!holder) {
    return folder + " is locked by a lock file that cannot be read: " + path +
           "; when no run goes on in the folder, give --force-unlock to take "
           "it over";
  }
  return folder + " is being stitched by process " +
         std::to_string(holder->process) + " on host " + holder->host +
         " since " + utcTime(holder->started) + " (" + ageText(age) +
         " ago; lock file " + path +
         "); when no run goes on there, give --force-unlock to take it over";
}

std::optional<std::string> foreignLock(const std::string& folder) {
  const std::string path = utf8Text(pathFromUtf8(folder) / kLockFileName);
  std::optional<std::string> found;
  try {
    found = readText(path);
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  if (!found) return std::nullopt;
  const std::optional<LockHolder> holder = lockHolderOf(*found);
  const bool running = holder && holderRuns(*holder);
  if (judgeLock(holder, platform::hostName(), running) != LockVerdict::Refuse) {
    return std::nullopt;
  }
  return lockedElsewhereMessage(folder, path, holder,
                                holder ? secondsSince(holder->started) : 0);
}

FolderLockFile::FolderLockFile(const std::string& folder,
                               const OutputSink& print, bool forceUnlock)
    : path_(utf8Text(pathFromUtf8(folder) / kLockFileName)) {
  const LockHolder self{
      platform::hostName(), platform::currentProcessId(), now(),
      platform::processStartTime(platform::currentProcessId())};
  const std::string text = lockFileText(self);
  bool waited = false;
  int unreadable = 0;
  for (;;) {
    const Created created = createExclusively(path_, text);
    if (created == Created::Impossible) return;
    if (created == Created::Yes) break;
    std::optional<std::string> found;
    try {
      found = readText(path_);
    } catch (const std::runtime_error&) {
      // Windows refuses to open a file that is being removed: a moment
      // later it is gone.
      if (++unreadable >= kUnreadableRetries) throw;
      std::this_thread::sleep_for(kWaitStep);
      continue;
    }
    if (!found) continue;  // removed meanwhile
    const std::optional<LockHolder> holder = lockHolderOf(*found);
    if (!holder && !forceUnlock && ++unreadable < kUnreadableRetries) {
      std::this_thread::sleep_for(kWaitStep);
      continue;
    }
    // A holder with this process's number on this host is an earlier
    // process that had it: this one holds no lock file of the folder.
    const bool running =
        holder && holder->process != self.process && holderRuns(*holder);
    const LockVerdict verdict = forceUnlock
                                    ? LockVerdict::TakeOver
                                    : judgeLock(holder, self.host, running);
    if (verdict == LockVerdict::Refuse) {
      throw FolderLockedElsewhere(lockedElsewhereMessage(
          folder, path_, holder, holder ? secondsSince(holder->started) : 0));
    }
    if (verdict == LockVerdict::Wait) {
      if (!waited) print("Waiting for another run on " + folder + " to finish");
      waited = true;
      std::this_thread::sleep_for(kWaitStep);
      continue;
    }
    platform::removeFile(path_);
    print("Took over the lock of " + folder + " from " +
          (holder
               ? "process " + std::to_string(holder->process) + " on host " +
                     holder->host + " (since " + utcTime(holder->started) + ")"
               : std::string("an unreadable lock file")) +
          (forceUnlock ? " (--force-unlock)" : ", which no longer runs"));
  }
  held_ = self;
  std::lock_guard lock(heldMutex);
  heldLockFiles().insert(path_);
}

FolderLockFile::~FolderLockFile() {
  if (!held_) return;
  {
    std::lock_guard lock(heldMutex);
    heldLockFiles().erase(path_);
  }
  // Taken over meanwhile by force: the file is the other run's now. One
  // that cannot be read is not known to be this run's, and stays.
  try {
    const std::optional<std::string> found = readText(path_);
    if (found && lockHolderOf(*found) == held_) platform::removeFile(path_);
  } catch (const std::runtime_error&) {
  }
}

void removeHeldLockFiles() {
  std::lock_guard lock(heldMutex);
  for (const std::string& path : heldLockFiles()) platform::removeFile(path);
  heldLockFiles().clear();
}

}  // namespace pellmora
