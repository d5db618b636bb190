// The command line written for Windows, as text. That the words arrive as
// they were is proven against Windows itself in the Windows tests
// (launch_command_windows_test.cpp, run_program_windows_test.cpp).
#include "common/platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellmora::platform {
namespace {

// One row of the table: the words to join and the exact line they must give.
struct LineCase {
  const char* label;
  std::vector<std::string> words;
  std::string line;
  // Found by GoogleTest through argument-dependent lookup, so a failure shows the label and not
  // the raw bytes.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }
};

class CommandLineText : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineText, QuotesOnlyWhereNeeded) {
  EXPECT_EQ(windowsCommandLine(GetParam().words), GetParam().line);
}

// Two backslashes before a quote become 2 * 2 + 1 = 5, while one before the closing quote becomes
// 2. An argument without blanks or quotes is not quoted at all, so its final backslash stays
// single. Interpreter characters pass here because the program "p" is no batch file; for the batch
// file only a blank is present, which quoting handles.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineText,
    testing::Values(
        LineCase{"PlainStaysAsItWas",
                 {"C:/Zerene/ZereneStacker.exe", "-batchScript",
                  "D:/cores/A12/stack.xml"},
                 "C:/Zerene/ZereneStacker.exe -batchScript "
                 "D:/cores/A12/stack.xml"},
        LineCase{"Spaces",
                 {"C:/Program Files/Z/z.exe", "D:/my cores/A 12/stack.xml"},
                 R"("C:/Program Files/Z/z.exe" "D:/my cores/A 12/stack.xml")"},
        LineCase{"EmptyArgument", {"p", ""}, R"(p "")"},
        LineCase{"Quotes", {"p", R"(say "hi")"}, R"(p "say \"hi\"")"},
        LineCase{
            "BackslashesBeforeAQuote", {"p", R"(a\\"b)"}, R"(p "a\\\\\"b")"},
        LineCase{"BackslashesBeforeTheClosingQuote",
                 {"p", R"(C:\my dir\)"},
                 R"(p "C:\my dir\\")"},
        LineCase{"OtherBackslashesArePlain",
                 {R"(C:\Program Files\z.exe)", R"(C:\a\b\)", R"(x\ y)"},
                 R"("C:\Program Files\z.exe" C:\a\b\ "x\ y")"},
        LineCase{"InterpreterCharactersArePlain",
                 {"p", "50%", "a^b", "a&b", "x|y", "<z>"},
                 "p 50% a^b a&b x|y <z>"},
        LineCase{"BatchFileWithPlainArguments",
                 {"C:/run it.BAT", "D:/my cores/A12/stack.xml"},
                 R"("C:/run it.BAT" "D:/my cores/A12/stack.xml")"}),
    [](const auto& info) { return info.param.label; });

// Each row reaches a different refusal: no words, a quote in the program's name, and then batch
// files with "&", "%" or a quote in an argument. The upper-case RUN.CMD shows that the suffix is
// compared without regard to case.
TEST(CommandLineText, RefusesWhatNoCommandLineCarriesSafely) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {R"(C:/odd"name.exe)", "x"},
      {"C:/run.bat", "D:/cores/A&B/stack.xml"},
      {"run.cmd", "D:/cores/100%/stack.xml"},
      {"RUN.CMD", "say \"hi\""}};
  for (const auto& words : refused) {
    // The empty row has no last word, and calling back() on it would be undefined, so it gets a
    // text of its own.
    EXPECT_THROW(windowsCommandLine(words), std::runtime_error)
        << (words.empty() ? "no words" : words.back());
  }
}

}  // namespace
}  // namespace pellmora::platform
