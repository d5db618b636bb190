/*
 * Cuts each chunk at its line breaks and carries the unfinished tail in pending_ to the next call.
 */
#include "app/line_assembler.h"

namespace pellmora {

std::vector<std::string> LineAssembler::add(std::string_view chunk) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = chunk.find('\n'); end != std::string_view::npos;
       end = chunk.find('\n', start)) {
    pending_.append(chunk.substr(start, end - start));
    lines.push_back(std::move(pending_));
    // A moved-from string has unspecified contents, so it is emptied before reuse.
    pending_.clear();
    start = end + 1;
  }
  pending_.append(chunk.substr(start));
  return lines;
}

std::string LineAssembler::takeRest() {
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

}  // namespace pellmora
