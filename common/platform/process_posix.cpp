#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/platform/process.h"

namespace pellmora::platform {
namespace {

bool isExecutable(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Field `number` (counted from 1, as proc(5) counts them) of the process's
// /proc/PID/stat, from the state (the third) on; nothing when the process
// is gone.
std::optional<std::string> statField(long process, int number) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  // The command's name, the second field, is in parentheses and may hold
  // anything.
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string field;
  for (int at = 3; at <= number; ++at) {
    if (!(fields >> field)) return std::nullopt;
  }
  return field;
}

}  // namespace

long currentProcessId() { return static_cast<long>(::getpid()); }

bool processRuns(long process) {
  if (::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) {
    return false;
  }
  // A process that has ended but was not reaped (its parent ended too, and
  // nothing reaps orphans) is a zombie.
  return statField(process, 3) != "Z";
}

std::optional<std::int64_t> processStartTime(long process) {
  const std::optional<std::string> started = statField(process, 22);
  if (!started) return std::nullopt;
  try {
    return std::stoll(*started);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

unsigned usableCpuCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  // Only on machines with more processors than a cpu_set_t can describe.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::filesystem::path executablePath() {
  std::error_code error;
  std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : program;
}

bool programFound(const std::string& program) {
  if (program.find('/') != std::string::npos) return isExecutable(program);
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (isExecutable(std::filesystem::path(folder.empty() ? "." : folder) /
                     program)) {
      return true;
    }
  }
  return false;
}

}  // namespace pellmora::platform
