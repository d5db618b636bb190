// Moves the test process into a folder for an object's lifetime, and back
// into the earlier working directory when the object goes. Not for tests
// that run threads which look at the working directory meanwhile.
#pragma once

#include <filesystem>

namespace pellmora {

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder)
      : earlier_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(earlier_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path earlier_;
};

}  // namespace pellmora
