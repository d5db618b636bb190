#include "image/worker_threads.h"

#include <oneapi/tbb/global_control.h>

#include <new>
#include <opencv2/core/utility.hpp>

namespace pellmora {

bool endWorkerThreads() {
  // OpenCV's parallel loops run in a task arena of its own, which holds the
  // workers while it is active; no threads of its own ends it.
  cv::setNumThreads(0);
  oneapi::tbb::task_scheduler_handle handle(oneapi::tbb::attach{});
  return oneapi::tbb::finalize(handle, std::nothrow);
}

}  // namespace pellmora
