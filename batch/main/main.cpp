// pellmora-batch: stitches core folders from the command line (see --help).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "common/output.h"
#include "common/platform/process.h"
#include "common/platform/run_program.h"
#include "common/platform/terminal.h"
#include "image/buffer_pool.h"
#include "image/worker_threads.h"

int main(int argc, char** argv) {
  pellmora::installEngineAllocatorAndBackend();
  const pellmora::WorkerThreadsEndWithMain workerThreads;
  pellmora::platform::printUtf8ToTheConsole();
  // A stacking program still running when the run ends, however it ends,
  // ends with it.
  pellmora::platform::endProgramsWithThisProcess();
  try {
    return pellmora::runBatch(
        pellmora::platform::commandLineArguments(argc, argv));
  } catch (const std::exception& failure) {
    pellmora::printErrorLine(std::string("pellmora-batch: ") + failure.what());
    return 1;
  }
}
