// A fresh temporary folder for one test, removed again when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pellmora {

// Owns the folder at path_ from construction to destruction. Copying is deleted because each copy
// would remove the same folder.
class TestFolder {
 public:
  TestFolder() {
    // This is null outside a running test, so construct the object within one.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart processes that run the same test at once.
    std::string name = std::string(test->test_suite_name()) + "_" +
                       test->name() + "_" + std::to_string(::getpid());
    // Names of parameterized tests hold slashes, as in "Cases/Substitution", which would otherwise
    // make nested folders.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / ("pellmora_" + name);
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() { std::filesystem::remove_all(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace pellmora
