/*
 * Works out memory figures from what the system reports. processMemoryLimit takes the smallest of
 * four sources, and availableMemory reads a single line of /proc/meminfo. A source that is
 * missing, unlimited or unreadable yields the largest 64-bit number, so it drops out of a minimum
 * without special handling; callers get that number when nothing sets a limit.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "common/platform/memory_limit.h"

namespace pellmora::platform {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t resourceLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kNoLimit;
  }
  return limit.rlim_cur;
}

// A number in the file at `path` ("max" and anything unreadable: no limit).
std::uint64_t limitInFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text)) return kNoLimit;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word has to be a number: "12x" stops before the end and a value above 64 bits sets
  // an error, so both count as no limit.
  return error == std::errc() && end == text.data() + text.size() ? value
                                                                  : kNoLimit;
}

// The least memory limit of the process's control group and the groups
// above it, in either version of the control group hierarchy.
std::uint64_t controlGroupLimit() {
  const std::filesystem::path root = "/sys/fs/cgroup";
  std::ifstream groups("/proc/self/cgroup");
  std::uint64_t least = kNoLimit;
  for (std::string line; std::getline(groups, line);) {
    // "0::/path" (unified) or "N:memory:/path" (version 1).
    const auto first = line.find(':');
    // Without a first colon, first + 1 wraps to 0 and this search finds nothing either, so the
    // check below skips the line.
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::filesystem::path group = line.substr(second + 1);
    std::filesystem::path base;
    std::string file;
    if (controllers.empty()) {
      base = root;
      file = "memory.max";
    } else if (controllers == "memory" ||
               controllers.find("memory,") != std::string::npos ||
               controllers.ends_with(",memory")) {
      base = root / "memory";
      file = "memory.limit_in_bytes";
    } else {
      continue;
    }
    // Walks from the group up to the mount, because a parent's limit binds its children too:
    // "0::/a/b" reads memory.max in /sys/fs/cgroup/a/b, then in a, then in the root. relative_path
    // drops the leading slash, since appending an absolute path would replace base.
    for (std::filesystem::path at = base / group.relative_path();;
         at = at.parent_path()) {
      least = std::min(least, limitInFile(at / file));
      if (at == base || !at.has_relative_path() || at == at.parent_path()) {
        break;
      }
    }
  }
  return least;
}

std::uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell, which the casts below would turn into a huge
  // count.
  if (pages <= 0 || pageSize <= 0) return kNoLimit;
  return static_cast<std::uint64_t>(pages) *
         static_cast<std::uint64_t>(pageSize);
}

}  // namespace

std::uint64_t availableMemory() {
  std::ifstream info("/proc/meminfo");
  for (std::string line; std::getline(info, line);) {
    if (!line.starts_with("MemAvailable:")) continue;
    const std::size_t digits = line.find_first_of("0123456789");
    std::uint64_t kilobytes = 0;
    if (digits == std::string::npos ||
        std::from_chars(line.data() + digits, line.data() + line.size(),
                        kilobytes)
                .ec != std::errc()) {
      break;
    }
    // The file counts in units of 1024 bytes: "2048 kB" becomes 2097152.
    return kilobytes * 1024;
  }
  return kNoLimit;
}

std::uint64_t processMemoryLimit() {
  return std::min({resourceLimit(RLIMIT_DATA), resourceLimit(RLIMIT_AS),
                   controlGroupLimit(), physicalMemory()});
}

}  // namespace pellmora::platform
