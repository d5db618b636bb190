// pellmora-stack: the focus-stacking program (see --help).
#include <exception>
#include <opencv2/core/utility.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/output.h"
#include "common/platform/allocator.h"
#include "common/platform/interrupts.h"
#include "common/platform/process.h"
#include "common/platform/terminal.h"
#include "common/temporary_file.h"
#include "image/worker_threads.h"
#include "stacker/stack_run.h"

int main(int argc, char** argv) {
  const pellmora::WorkerThreadsEndWithMain workerThreads;
  pellmora::platform::printUtf8ToTheConsole();
  // Interrupted (Ctrl-C, or the stack stage ending the run), the program
  // removes the results it was still writing, then ends by the same signal.
  const pellmora::platform::InterruptWatch interrupts(
      [](int signal) {
        pellmora::removeLiveTemporaries();
        pellmora::platform::endBySignal(signal);
      },
      pellmora::platform::InterruptWatch::Second::Waits, true);
  // Tile buffers of a megabyte or more go straight back to the system when
  // freed, instead of piling up in the allocator of each worker thread.
  pellmora::platform::returnLargeBlocksToTheSystem(1 << 20);
  // The stacker runs folders, exposures and tiles in parallel itself. OpenCV
  // functions inside a tile run on the calling thread: otherwise a thread
  // waiting for their parts would take up further tiles meanwhile, each with
  // its own buffers.
  cv::setNumThreads(1);
  try {
    return pellmora::runStacker(
        pellmora::platform::commandLineArguments(argc, argv),
        pellmora::standardOutput(),
        [](const std::string& line) { pellmora::printErrorLine(line); });
  } catch (const std::exception& failure) {
    pellmora::printErrorLine(std::string("pellmora-stack: ") + failure.what());
    return 1;
  }
}
