/*
 * Writes a result through a temporary file that takes the final name only at commit, and makes
 * each std::runtime_error on the way name the target.
 */
#include "stacker/output_file.h"

#include <filesystem>
#include <stdexcept>

#include "common/path_text.h"
#include "common/temporary_file.h"

namespace pellmora {

void writeFileReplacing(const std::string& folder, const std::string& name,
                        const std::vector<unsigned char>& bytes) {
  const std::string target =
      utf8Text(pathFromUtf8(folder) / pathFromUtf8(name));
  try {
    // What a run killed outright left for this result, before adding ours.
    removeStaleTemporaries(folder, name, [](const std::string&) {});
    TemporaryFile file(target);
    try {
      file.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    } catch (const std::runtime_error& failure) {
      throw std::runtime_error("cannot write " + target + ": " +
                               failure.what());
    }
    // Only reached when every byte was written; a throw before this leaves an earlier result in
    // place.
    file.commit();
  } catch (const std::runtime_error& failure) {
    const std::string message = failure.what();
    // A message that names the target already, such as the one made above, passes on unchanged, so
    // the path is not repeated.
    if (message.find(target) != std::string::npos) throw;
    throw std::runtime_error("cannot write " + target + ": " + message);
  }
}

}  // namespace pellmora
