/*
 * Tests the length limit on core folder names from both sides: the longest name that should pass,
 * and the same name with one character more. The limit is asked from the platform for the
 * temporary folder, so no number is fixed here. The core folders themselves are never made, since
 * the check works on their names.
 */
#include "batch/run_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "common/path_text.h"
#include "common/platform/file.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

// Core folder names of one character repeated: the longest whose batch log
// "<name>_log.txt" the folder takes is accepted, and that log can be made;
// one character more is refused, counted in the system's unit.
struct LongNameCase {
  // Used as the test's name; the other member is one character in UTF-8, which may take several
  // bytes.
  const char* label;
  std::string character;
};

void PrintTo(const LongNameCase& c, std::ostream* out) { *out << c.label; }

class LongCoreFolderName : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongCoreFolderName, IsRefusedOnlyWhenItsLogCannotBeMade) {
  const TemporaryFolder folder;
  const std::size_t longest =
      platform::longestFileName(utf8Text(folder.path()));
  const std::string& character = GetParam().character;
  std::string name;
  // Stops when one more character would no longer fit. With a limit of 255 bytes, a one-byte
  // character repeats 247 times; a three-byte one repeats 82 times (246 + 8 = 254), since 83 would
  // need 257.
  while (platform::fileNameLength(name + character + "_log.txt") <= longest) {
    name += character;
  }
  std::error_code error;
  // Proves the stated limit by making the log file; where that fails, the expectations below would
  // have no basis.
  if (!platform::createNewFile(folder / (name + "_log.txt"), error).isOpen()) {
    GTEST_SKIP() << "the file system takes shorter names than it says (Wine "
                    "on a file system that counts bytes): "
                 << error.message();
  }
  EXPECT_EQ(coreFolderProblem(folder / name), std::nullopt);

  const std::string tooLong = name + character;
  const std::optional<std::string> problem =
      coreFolderProblem(folder / tooLong);
  // Must be ASSERT: the next check reads the value.
  ASSERT_TRUE(problem);
  const std::string unit = platform::kFileNameUnit;
  EXPECT_EQ(*problem,
            "core folder name too long: " + folder / tooLong + " (" +
                std::to_string(platform::fileNameLength(tooLong)) + " " + unit +
                ": its batch log " + tooLong + "_log.txt would have " +
                std::to_string(platform::fileNameLength(tooLong + "_log.txt")) +
                ", more than the " + std::to_string(longest) + " " + unit +
                " a file name may have there)");
}

// Characters of one, three and two bytes, so a count in the wrong unit shows.
INSTANTIATE_TEST_SUITE_P(
    Names, LongCoreFolderName,
    ::testing::Values(LongNameCase{"Ascii", "L"},
                      LongNameCase{"Japanese", "\xE5\xB2\xA9"},
                      LongNameCase{"Latin", "\xC3\xA4"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pellmora
