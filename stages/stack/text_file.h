// Whole-file text reads and writes for the template and the stack script:
// read as bytes, written with the platform's line ends (see line_ends.h).
// Each opens the file, does its work and closes it.
#pragma once

#include <string>

namespace pellmora {

// The whole contents of the file at `path`. Throws std::runtime_error naming
// the path when it cannot be opened or read.
std::string readTextFile(const std::string& path);

// Writes `text` as the new file at `path` (see replaceFileContents): a link
// planted there is replaced, never written through. Throws
// std::runtime_error naming the path when it cannot be written in full.
void writeTextFile(const std::string& path, const std::string& text);

}  // namespace pellmora
