#include "stitcher/output_image.h"

#include <cerrno>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

namespace pellmora {

void writeOutputImage(const std::string& path, const cv::Mat& image) {
  const std::string failure = "Error writing " + path;
  bool written = false;
  errno = 0;
  try {
    written = cv::imwrite(path, image);
  } catch (const cv::Exception& error) {
    throw std::runtime_error(failure + ": " + error.err);
  }
  if (written) return;
  // The image library gives no reason of its own; the system's is the best
  // one known (a missing folder, no permission, a full disk).
  if (errno != 0)
    throw std::runtime_error(failure + ": " + std::strerror(errno));
  throw std::runtime_error(failure);
}

}  // namespace pellmora
