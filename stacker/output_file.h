// Writing a result so that no half-written file ever carries its name: the
// bytes go to a hidden temporary file beside it (common/temporary_file.h,
// which no ".jpg" listing picks up), are flushed to the disk, and the file
// is then renamed, replacing any earlier result at once.
#pragma once

#include <string>
#include <vector>

namespace pellmora {

// Writes `bytes` to the file `name` in `folder`, first removing temporary
// files for it that a run that no longer runs left. Throws
// std::runtime_error naming the file; the temporary file is removed then.
void writeFileReplacing(const std::string& folder, const std::string& name,
                        const std::vector<unsigned char>& bytes);

}  // namespace pellmora
