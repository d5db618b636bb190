// The memory a stitch run needs at its peak, in bytes, estimated from the
// sizes its image headers give before anything is decoded: the decoded
// images held at once, the files read ahead, the keypoint searches running
// at once, the composite of the whole run and the output writer's buffers.
// The figures are upper estimates of what the engine allocates (see
// image_prefetch.cpp for what it keeps); they are checked against the
// memory this process may use, and a run that would not fit searches one
// strip at a time, or does not start.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellmora {

struct PeakMemory {
  std::uint64_t decoded = 0;    // decoded images held at once
  std::uint64_t encoded = 0;    // files held read ahead
  std::uint64_t search = 0;     // one keypoint search over a left strip
  int searches = 0;             // searches running at once
  std::uint64_t composite = 0;  // the composite of every image
  std::uint64_t writer = 0;     // the output writer's buffers

  std::uint64_t total() const;
  // "2.1 GB: decoded images 288.0 MB, ..." for a message.
  std::string figures() const;
};

// The peak of a run over `images` images, the largest `largest` pixels and
// its file `fileBytes` long, with `searches` keypoint searches at once and
// the output written on `writerThreads` threads.
PeakMemory estimatePeak(cv::Size largest, std::uint64_t fileBytes, int images,
                        int searches, int writerThreads);

// A run whose peak is more than the memory this process may use even with
// one search at a time; the message names the largest image, its size, the
// estimate's figures and the limit.
class MemoryShortage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How many keypoint searches the run over `paths` may run at once, at most
// `searches`: fewer when the estimate's peak would pass `memoryLimit`.
// Reads each file's header only. Throws MemoryShortage when even one search
// at a time would not fit. Images whose size cannot be read count as none
// (the run reports them unreadable).
int searchesThatFit(const std::vector<std::string>& paths, int searches,
                    int writerThreads, std::uint64_t memoryLimit);

}  // namespace pellmora
