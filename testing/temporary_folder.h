// A new empty folder under the system's temporary folder, removed with all it
// holds when the object goes. Each one has a name of its own, so tests that
// run in parallel never share a folder.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/path_text.h"

namespace pellmora {

class TemporaryFolder {
 public:
  TemporaryFolder() {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          parent / ("pellmora-" + std::to_string(random() % 1000000000000));
      std::error_code error;
      // Creating is the test: a folder that already exists is left alone.
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = std::move(candidate);
        return;
      }
      if (error) break;
    }
    throw std::runtime_error("cannot create a temporary folder in " +
                             utf8Text(parent));
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The path of the entry `name` inside the folder.
  std::string operator/(const std::string& name) const {
    return utf8Text(path_ / pathFromUtf8(name));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pellmora
