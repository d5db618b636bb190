// The LaunchPath split on any pattern and paths: it either gives words or
// throws std::runtime_error, and the inserted paths never change the words'
// number: each word is the pattern's own word with its markers replaced.
// Input: pattern NUL install folder NUL script path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "stages/stack/launch_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto input = pellmora::fuzz::fields(data, size, 3);
  const std::string& pattern = input[0];
  const std::string install = pellmora::installFolder(input[1]);
  const std::string& script = input[2];
  std::vector<std::string> words;
  try {
    words = pellmora::launchArguments(pattern, install, script);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // Markers replaced by themselves leave the pattern's words as split.
  const auto plain =
      pellmora::launchArguments(pattern, "{{Install}}", "{{script}}");
  if (plain.size() != words.size() || words.empty()) std::abort();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (pellmora::replaceMarkers(plain[i], install, script) != words[i]) {
      std::abort();
    }
  }
  return 0;
}
