// Writing a result so that no half-written file ever carries its name: the
// bytes go to a hidden temporary file beside it (".S0003.jpg.<n>.part",
// which no ".jpg" listing picks up), are flushed to the disk, and the file is
// then renamed, replacing any earlier result at once.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

// Writes `bytes` to the file `name` in `folder`. Throws std::runtime_error
// naming the file; the temporary file is removed then.
void writeFileReplacing(const std::string& folder, const std::string& name,
                        const std::vector<unsigned char>& bytes);

}  // namespace pellmora
