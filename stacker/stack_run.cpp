/*
 * Runs the whole command: it reads all scripts, turns their sources into one list of jobs, and
 * lets several runner threads take jobs from it. Runners share one task arena, one memory budget
 * and one lock around the sinks. A job that throws is reported and sets the exit status to 1,
 * while the other jobs go on.
 */
#include "stacker/stack_run.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "common/path_text.h"
#include "common/platform/process.h"
#include "stacker/stack_folder.h"
#include "stacker/stacking_script.h"

namespace pellmora {
namespace {

constexpr const char* kUsage =
    "Usage: pellmora-stack SCRIPT...\n"
    "Stacks the exposures of every source folder of each stack script (as\n"
    "written from stack_template.xml) into one image per folder, written\n"
    "where the script says. Exit status: 0 when every folder was stacked,\n"
    "1 when one was not, 2 for a bad script.";

// One source folder to stack. `script` points into the vector given to jobsOf, which must stay
// unchanged while jobs exist. An empty `clash` means that the result's name is free.
struct Job {
  std::string source;
  const StackingScript* script;
  std::string clash;  // the source whose result this one would replace
};

std::vector<Job> jobsOf(const std::vector<StackingScript>& scripts) {
  std::vector<Job> jobs;
  std::map<std::filesystem::path, std::string> results;
  for (const StackingScript& script : scripts) {
    for (const std::string& source : script.sources) {
      const std::filesystem::path result =
          (pathFromUtf8(script.outputFolder) /
           pathFromUtf8(
               outputFileName(script.outputName, stackFolderName(source))))
              .lexically_normal();
      // emplace keeps the first source for a path, so a later one with the same result gets that
      // source as its clash. With a/S1 and b/S1 both giving S1.jpg, a/S1 is stacked and b/S1
      // refused.
      const auto [earlier, isNew] = results.emplace(result, source);
      jobs.push_back({source, &script, isNew ? "" : earlier->second});
    }
  }
  return jobs;
}

std::string stackedLine(const std::string& source, const StackedFolder& done) {
  return "Stacked " + stackFolderName(source) + " (" +
         std::to_string(done.exposures) +
         (done.exposures == 1 ? " exposure) -> " : " exposures) -> ") +
         done.outputName;
}

}  // namespace

int runStacker(const std::vector<std::string>& arguments,
               const OutputSink& output, const OutputSink& errors,
               const StackerSettings& settings) {
  if (arguments.size() == 1 &&
      (arguments[0] == "--help" || arguments[0] == "-h")) {
    output(kUsage);
    return 0;
  }
  if (arguments.empty()) {
    errors(kUsage);
    return 2;
  }
  // All scripts are read before the first job starts, so a bad last one still stops the run with
  // nothing stacked.
  std::vector<StackingScript> scripts;
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-")) {
      errors("pellmora-stack: unknown option " + argument);
      errors(kUsage);
      return 2;
    }
    try {
      scripts.push_back(readStackingScript(argument));
    } catch (const ScriptError& failure) {
      errors(std::string("pellmora-stack: ") + failure.what());
      return 2;
    }
  }

  const std::vector<Job> jobs = jobsOf(scripts);
  // Folders are stacked side by side; the caller's sinks see one line at a
  // time, whatever they are.
  std::mutex sinkLock;
  // print and warn take the same lock, as the caller may pass one sink for both.
  const OutputSink print = [&](const std::string& line) {
    const std::lock_guard hold(sinkLock);
    output(line);
  };
  const int threads = settings.threads > 0
                          ? settings.threads
                          : static_cast<int>(platform::usableCpuCount());
  // One arena for all folders keeps their parallel loops together within `threads`, instead of
  // each folder using that many.
  tbb::task_arena arena(threads);
  MemoryBudget budget(settings.memoryLimit);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const OutputSink warn = [&](const std::string& line) {
    const std::lock_guard hold(sinkLock);
    errors("pellmora-stack: " + line);
  };
  auto stackJobs = [&] {
    // The atomic counter hands each index to one runner only; a runner ends when it draws an index
    // past the last job.
    for (std::size_t i; (i = next++) < jobs.size();) {
      const Job& job = jobs[i];
      try {
        if (!job.clash.empty()) {
          throw std::runtime_error(
              job.source + ": its result would replace that of " + job.clash);
        }
        StackedFolder done;
        // An exception from stackFolder comes out of execute on this thread, where the catch below
        // reports it.
        arena.execute(
            [&] { done = stackFolder(job.source, *job.script, budget, warn); });
        print(stackedLine(job.source, done));
      } catch (const std::exception& failure) {
        warn(failure.what());
        failed = true;
      }
    }
  };
  std::vector<std::jthread> runners;
  // No more runners than jobs; without jobs none starts and the status is 0.
  const std::size_t runnerCount =
      std::min(jobs.size(), static_cast<std::size_t>(threads));
  for (std::size_t r = 0; r < runnerCount; ++r) runners.emplace_back(stackJobs);
  // Destroying the jthreads joins them. `failed` is final only after this, and the runners use
  // locals of this function by reference.
  runners.clear();
  return failed ? 1 : 0;
}

}  // namespace pellmora
