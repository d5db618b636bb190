// This process and the machine it runs on, as the system reports them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pellmora::platform {

// The number of this process.
long currentProcessId();

// Whether a process numbered `process` runs on this machine (or may: one
// that cannot be asked about counts as running).
bool processRuns(long process);

// When `process` started, as the system counts it (Linux: clock ticks since
// the machine started; Windows: its creation time): the same number each
// time for one process, another for a process that got its number later;
// nothing when it does not run or cannot be asked.
std::optional<std::int64_t> processStartTime(long process);

// The machine's name as the system gives it.
std::string hostName();

// The CPUs this process may run on (its affinity), at least 1.
unsigned usableCpuCount();

// The program's arguments after its name, in UTF-8: `argv` itself, or on
// Windows the wide command line the program was started with (`argv` there
// holds the ANSI code page's approximation).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The path of the running program, or an empty path when it is unknown.
std::filesystem::path executablePath();

// Whether `program` can be started as runProgram starts it: a path to an
// executable file, or a name that the system looks up on PATH.
bool programFound(const std::string& program);

}  // namespace pellmora::platform
