#include "common/lock_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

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
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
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

// The operating system's part: this host, this process, whether a process
// runs, and the lock file made, read and removed.

std::string thisHost() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

std::int64_t thisProcess() { return ::getpid(); }

bool processRuns(std::int64_t process) {
  return process > 0 &&
         (::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH);
}

enum class Created { Yes, Exists, Impossible };

// Creates `path` exclusively with `text` in it, on disk before it counts.
Created createExclusively(const std::string& path, const std::string& text) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::Impossible;
  const bool written =
      ::write(fd, text.data(), text.size()) ==
          static_cast<ssize_t>(text.size()) &&
      ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    return Created::Impossible;
  }
  return Created::Yes;
}

// The file's text; nothing when it is not there.
std::optional<std::string> readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

std::string lockFileText(const LockHolder& holder) {
  return std::string(kFirstLine) + "\nhost " + holder.host + "\nprocess " +
         std::to_string(holder.process) + "\nstarted " +
         std::to_string(holder.started) + "\n";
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

FolderLockFile::FolderLockFile(const std::string& folder,
                               const OutputSink& print, bool forceUnlock)
    : path_((std::filesystem::path(folder) / kLockFileName).string()) {
  const LockHolder self{thisHost(), thisProcess(), now()};
  const std::string text = lockFileText(self);
  bool waited = false;
  int unreadable = 0;
  for (;;) {
    const Created created = createExclusively(path_, text);
    if (created == Created::Impossible) return;
    if (created == Created::Yes) break;
    const std::optional<std::string> found = readText(path_);
    if (!found) continue;  // removed meanwhile
    const std::optional<LockHolder> holder = lockHolderOf(*found);
    if (!holder && !forceUnlock && ++unreadable < kUnreadableRetries) {
      std::this_thread::sleep_for(kWaitStep);
      continue;
    }
    // A holder with this process's number on this host is an earlier
    // process that had it: this one holds no lock file of the folder.
    const bool running = holder && holder->process != self.process &&
                         processRuns(holder->process);
    const LockVerdict verdict =
        forceUnlock ? LockVerdict::TakeOver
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
    remove(path_);
    print("Took over the lock of " + folder + " from " +
          (holder ? "process " + std::to_string(holder->process) + " on host " +
                        holder->host + " (since " + utcTime(holder->started) +
                        ")"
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
  // Taken over meanwhile by force: the file is the other run's now.
  const std::optional<std::string> found = readText(path_);
  if (found && lockHolderOf(*found) == held_) remove(path_);
}

void removeHeldLockFiles() {
  std::lock_guard lock(heldMutex);
  for (const std::string& path : heldLockFiles()) remove(path);
  heldLockFiles().clear();
}

}  // namespace pellmora
