// Runs the outside stacking program and waits for it to end, without a time
// limit and without a command interpreter. Its standard input, output and
// error are the null device; its exit status is not looked at. Safe from any
// thread; needs no event loop.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pellmora::platform {

// Starts `arguments[0]` with `arguments` as its arguments, in this process's
// working directory and environment, and waits for it to end. Elsewhere than
// on Windows the program is looked up on PATH when it holds no slash and
// receives the argument vector itself; on Windows it receives the command
// line of windows_command_line.h and is found as CreateProcess finds it. The
// child keeps no other open file of this process. On Windows what the
// program started and left running ends with it (its job object). The
// program runs on when this process ends, unless endProgramsWithThisProcess
// was called. Throws std::runtime_error naming the program when it cannot
// be started (no such program, not executable).
void runProgram(const std::vector<std::string>& arguments);

// From now on, the programs that runProgram starts end when this process
// ends, however it ends: on Windows their job object kills them once this
// process is gone; elsewhere the program gets SIGKILL when the thread that
// started it ends. For the batch runner; the window leaves a started
// program running when it closes.
void endProgramsWithThisProcess();

// For an interrupted run: asks every program that runProgram started and
// that still runs to end, together with whatever it started (`signal` to its
// process group; on Windows Ctrl-Break to its console process group), waits
// up to `grace` for them to end, then kills what is left (on Windows the
// program's job object, which holds every process it started).
void endRunningPrograms(int signal, std::chrono::milliseconds grace);

}  // namespace pellmora::platform
