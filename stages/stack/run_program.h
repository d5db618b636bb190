// Runs the outside stacking program and waits for it to end, without a time
// limit and without a command interpreter. Its standard input, output and
// error are the null device; its exit status is not looked at. Safe from any
// thread; needs no event loop.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

#ifdef _WIN32
// Starts `commandLine` as one command line and waits for the process to end.
// Throws std::runtime_error naming the command when it cannot be started.
void runCommandLine(const std::string& commandLine);
#else
// Starts `arguments[0]` (looked up on PATH when it holds no slash) with
// `arguments` as its argument vector, in this process's working directory and
// environment, and waits for it to end. The child keeps no other open file of
// this process. Throws std::runtime_error naming the program when it cannot
// be started (no such program, not executable).
void runProgram(const std::vector<std::string>& arguments);
#endif

}  // namespace pellmora
