// The end of oneTBB's worker threads, on which OpenCV's parallel loops and
// the engine's own parallel work run. They start on first use and would run
// until the process ends: where oneTBB and OpenCV are linked into the
// program (the Windows build), workers still running while the C++ runtime
// destroys the libraries' objects at exit make a run that succeeded end
// with a crash status. So every program (test programs too) calls
// endWorkerThreads when its work is done, before main returns.
#pragma once

namespace pellmora {

// Ends OpenCV's use of the worker threads (its own parallel loops then run
// on the calling thread, as after cv::setNumThreads(0)) and waits until
// every worker has ended. False when they cannot end yet, because another
// thread still uses them (then they end with the process). oneTBB work
// started later starts new workers.
bool endWorkerThreads();

// Calls endWorkerThreads when it goes: made first in a main, it runs on
// every return.
class WorkerThreadsEndWithMain {
 public:
  WorkerThreadsEndWithMain() = default;
  ~WorkerThreadsEndWithMain() { endWorkerThreads(); }
  WorkerThreadsEndWithMain(const WorkerThreadsEndWithMain&) = delete;
  WorkerThreadsEndWithMain& operator=(const WorkerThreadsEndWithMain&) = delete;
};

}  // namespace pellmora
