// Reuse of large image buffers while stitching runs are in progress.
//
// Fresh memory is slow to touch (every page faults on first use), and the
// keypoint search and the decoder make and drop buffers of the same few
// sizes for every image. While a BufferReuse exists, large buffers that
// OpenCV releases are kept, up to a bound, and handed out again for requests
// of about their size, the one released last first; a buffer that nothing
// asks for again within half a second is freed, and when the last
// BufferReuse ends, every kept buffer is.
#pragma once

#include <cstddef>

namespace pellmora {

class BufferReuse {
 public:
  // Starts keeping released buffers. The reusing allocator is OpenCV's
  // default from the program's load on; outside runs it keeps nothing.
  BufferReuse();
  // When no other BufferReuse remains, frees every kept buffer.
  ~BufferReuse();
  BufferReuse(const BufferReuse&) = delete;
  // The memory kept for reuse at this moment, in bytes.
  static std::size_t keptBytes();
  BufferReuse& operator=(const BufferReuse&) = delete;
};

}  // namespace pellmora
