/*
 * Gives the path's own text, as the host's programs use the same names here.
 */
#include "testing/host_path.h"

namespace pellmora {

std::string hostPath(const std::filesystem::path& path) {
  return path.string();
}

}  // namespace pellmora
