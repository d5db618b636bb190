#include <windows.h>

#include <algorithm>
#include <limits>

#include "common/platform/memory_limit.h"

namespace pellmora::platform {

std::uint64_t processMemoryLimit() {
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  // A total of 0 tells nothing: Wine answers a thread that asks while
  // another's first question is being answered with an empty status.
  if (GlobalMemoryStatusEx(&memory)) {
    for (const DWORDLONG total : {memory.ullTotalPhys, memory.ullTotalVirtual}) {
      if (total > 0) least = std::min<std::uint64_t>(least, total);
    }
  }
  // A job object the process runs in (a scheduler's, or a container's) may
  // limit its memory or that of the whole job.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                &job, sizeof job, nullptr)) {
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
      least = std::min<std::uint64_t>(least, job.ProcessMemoryLimit);
    }
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
      least = std::min<std::uint64_t>(least, job.JobMemoryLimit);
    }
  }
  return least;
}

std::uint64_t availableMemory() {
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  // An empty status (see processMemoryLimit) tells nothing either.
  if (!GlobalMemoryStatusEx(&memory) || memory.ullTotalPhys == 0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return memory.ullAvailPhys;
}

}  // namespace pellmora::platform
