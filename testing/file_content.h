// The whole content of a file, as bytes, for tests that check what was
// written.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "common/path_text.h"

namespace pellmora {

inline std::string contentOf(const std::string& path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace pellmora
