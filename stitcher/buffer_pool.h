// Reuse of large image buffers while stitching runs are in progress.
//
// Fresh memory is slow to touch (every page faults on first use), and the
// keypoint search and the decoder make and drop buffers of the same few
// sizes for every image. While a BufferReuse exists, large buffers that
// OpenCV releases are kept, up to a bound, and handed out again for requests
// of about their size; when the last one ends, the kept buffers are freed.
#pragma once

namespace pellmora {

class BufferReuse {
 public:
  // Starts keeping released buffers. The reusing allocator is OpenCV's
  // default from the program's load on; outside runs it keeps nothing.
  BufferReuse();
  // When no other BufferReuse remains, frees every kept buffer.
  ~BufferReuse();
  BufferReuse(const BufferReuse&) = delete;
  BufferReuse& operator=(const BufferReuse&) = delete;
};

}  // namespace pellmora
