// Lets a test see the arguments the test stacking program was started with:
// while an object lives, the program writes them to a file in `folder`.
#pragma once

#include <string>
#include <vector>

#include "stages/stack/test_files.h"
#include "testing/environment.h"

namespace pellmora {

class RecordedArguments {
 public:
  explicit RecordedArguments(const TemporaryFolder& folder)
      : file_(folder / "argv.bin"),
        variable_("PELLMORA_STACKER_ARGV_FILE", file_) {}
  RecordedArguments(const RecordedArguments&) = delete;
  RecordedArguments& operator=(const RecordedArguments&) = delete;

  // The arguments of the last run, without the program name; none before.
  std::vector<std::string> arguments() const {
    std::vector<std::string> arguments;
    const std::string text = readFile(file_);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\0', start);
      arguments.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }

 private:
  std::string file_;
  EnvironmentVariable variable_;
};

}  // namespace pellmora
