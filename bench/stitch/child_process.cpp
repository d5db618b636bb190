/*
 * Spawns a program with its standard output tied to a pipe, gathers what it prints, and measures
 * wall time and peak memory around it. The order in runChild matters: spawn, close the parent's
 * write end, read to end of file, then reap. reportedValue then picks single numbers out of the
 * gathered text.
 */
#include "bench/stitch/child_process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pellmora::bench {

ChildRun runChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // posix_spawnp returns the error number itself, so the message is built from spawned and not
  // from errno.
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + arguments[0] + ": " +
                             std::strerror(spawned));
  }

  ChildRun run;
  char buffer[4096];
  ssize_t got = 0;
  // Drain the pipe before waiting: a child that fills it blocks until someone reads, so waiting
  // first could hang both sides.
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // Linux gives ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
  run.peakResidentBytes = static_cast<double>(usage.ru_maxrss) * 1024;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " " + arguments[1] +
                             " failed; its output:\n" + run.output);
  }
  return run;
}

double reportedValue(const ChildRun& run, const std::string& key) {
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Anchored at the line's start and closed by the space, so "seconds" passes over "cpu-seconds
    // 3".
    if (line.rfind(key + " ", 0) == 0)
      return std::stod(line.substr(key.size()));
  }
  throw std::runtime_error("no " + key + " in:\n" + run.output);
}

}  // namespace pellmora::bench
