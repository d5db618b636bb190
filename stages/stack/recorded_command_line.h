// Windows only: lets a test see how the argument recorder (built from
// testing/argument_recorder.cpp) read the command line it was started with.
// While an object lives, the recorder writes what it read into a folder of
// the object's own.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/temporary_folder.h"

namespace pellmora {

class RecordedCommandLine {
 public:
  RecordedCommandLine() {
    SetEnvironmentVariableW(L"PELLMORA_RECORDER_FOLDER",
                            folder_.path().wstring().c_str());
  }
  ~RecordedCommandLine() {
    SetEnvironmentVariableW(L"PELLMORA_RECORDER_FOLDER", nullptr);
  }
  RecordedCommandLine(const RecordedCommandLine&) = delete;
  RecordedCommandLine& operator=(const RecordedCommandLine&) = delete;

  // The folder the recorder writes into.
  const std::filesystem::path& folder() const { return folder_.path(); }

  // The words as the C runtime split them, without the program name.
  std::vector<std::string> runtimeWords() const { return words("crt.bin"); }
  // The words as CommandLineToArgvW split them, without the program name.
  std::vector<std::string> shellWords() const { return words("shell32.bin"); }

 private:
  std::vector<std::string> words(const char* file) const {
    std::ifstream in(folder_.path() / file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> words;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\0', start);
      words.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    if (!words.empty()) words.erase(words.begin());
    return words;
  }

  TemporaryFolder folder_;
};

}  // namespace pellmora
#endif
