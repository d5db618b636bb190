/*
 * Makes the pipe with POSIX pipe(), which stores the read descriptor first, then the write
 * descriptor.
 */
#include <unistd.h>

#include <stdexcept>

#include "app/test_pipe.h"

namespace pellmora::testing_support {

std::array<int, 2> makePipe() {
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) throw std::runtime_error("no pipe");
  return ends;
}

}  // namespace pellmora::testing_support
