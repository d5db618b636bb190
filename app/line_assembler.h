// Turns the chunks read from a pipe back into whole lines: a chunk may end in
// the middle of a line, and the rest of that line arrives with a later chunk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellmora {

class LineAssembler {
 public:
  // Adds `chunk` and returns the lines it completes, in order, without their
  // line breaks. Text after the last line break is kept for the next chunk.
  std::vector<std::string> add(std::string_view chunk);

  // Hands out the text of an unfinished last line (empty when there is none)
  // and forgets it.
  std::string takeRest();

 private:
  std::string pending_;
};

}  // namespace pellmora
