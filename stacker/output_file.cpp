/*
 * Writes the bytes to a TemporaryFile, commits it once complete, and sees that a
 * std::runtime_error leaving here names the target.
 */
#include "stacker/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "common/temporary_file.h"

namespace pellmora {

void writeFileReplacing(const std::string& folder, const std::string& name,
                        const std::vector<unsigned char>& bytes) {
  const std::string target = (std::filesystem::path(folder) / name).string();
  try {
    // What a run killed outright left for this result, before adding ours.
    removeStaleTemporaries(folder, name, [](const std::string&) {});
    TemporaryFile file(target);
    for (std::size_t written = 0; written < bytes.size();) {
      // write may take only part of the bytes, so the loop goes on from `written`; a call
      // interrupted by a signal wrote nothing and is repeated.
      const ssize_t n = ::write(file.descriptor(), bytes.data() + written,
                                bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(systemError("cannot write", target));
      written += static_cast<std::size_t>(n);
    }
    file.commit();
  } catch (const std::runtime_error& failure) {
    const std::string message = failure.what();
    // A message that already names the target passes unchanged, so the path does not appear twice.
    if (message.find(target) != std::string::npos) throw;
    throw std::runtime_error("cannot write " + target + ": " + message);
  }
}

}  // namespace pellmora
