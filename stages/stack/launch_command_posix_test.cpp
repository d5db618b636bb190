// A pattern split into words as a POSIX shell splits them; the Windows rules
// are proven in launch_command_windows_test.cpp.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "stages/stack/launch_command.h"

namespace pellmora {
namespace {

// One row of the table: pattern, install and script are the inputs, words the expected result with
// the program first. Install is passed on without installFolder(), so a row that uses
// "{{Install}}" has to write the closing slash itself.
struct WordsCase {
  const char* label;
  std::string pattern;
  std::string install;
  std::string script;
  std::vector<std::string> words;
  // GoogleTest finds this by argument-dependent lookup and shows the label for a failing row.
  friend void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.label; }
};

class LaunchWords : public testing::TestWithParam<WordsCase> {};

TEST_P(LaunchWords, SplitsLikeAShellWithoutExpanding) {
  const WordsCase& c = GetParam();
  // Comparing whole vectors also catches an extra, missing or reordered word, empty ones included.
  EXPECT_EQ(launchArguments(c.pattern, c.install, c.script), c.words);
}

const std::string kScript = "/c/stack.xml";

// Labels become part of the test names, so they must be unique and free of blanks. In "Quotes" a
// backslash escapes a blank outside quotes and a quote inside double quotes, but stays literal in
// 'i\j' and "k\l"; '' and "" each give an empty word. In "NoExpansion" the blank splits $(touch x)
// into two plain words. "PathStaysInItsWord" inserts a path full of shell characters into a quoted
// and a bare word, and still gets four arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchWords,
    testing::Values(
        WordsCase{"Plain",
                  "{{Install}}stacker -batch {{script}}",
                  "/opt/z/",
                  kScript,
                  {"/opt/z/stacker", "-batch", kScript}},
        WordsCase{
            "NoScript", "  stacker\t-x  ", "/", kScript, {"stacker", "-x"}},
        WordsCase{"ScriptTwice",
                  "p {{script}} --again={{script}}",
                  "/",
                  kScript,
                  {"p", kScript, "--again=" + kScript}},
        WordsCase{"Quotes",
                  R"(p 'a b' "c d" e\ f "g\"h" 'i\j' "k\l" '' "")",
                  "/",
                  kScript,
                  {"p", "a b", "c d", "e f", "g\"h", "i\\j", "k\\l", "", ""}},
        WordsCase{"NoExpansion",
                  "p $HOME ~ * $(touch x) `id` ; a && b | c",
                  "/",
                  kScript,
                  {"p", "$HOME", "~", "*", "$(touch", "x)", "`id`", ";", "a",
                   "&&", "b", "|", "c"}},
        WordsCase{"PathStaysInItsWord",
                  "'{{Install}}st' -batch \"{{script}}\" {{script}}",
                  "/opt/my z/",
                  "/c/it's \"a\\b\" $x;/stack.xml",
                  {"/opt/my z/st", "-batch", "/c/it's \"a\\b\" $x;/stack.xml",
                   "/c/it's \"a\\b\" $x;/stack.xml"}}),
    [](const auto& info) { return info.param.label; });

// Covers an unclosed quote of either kind, an empty pattern and a blank one; ADD_FAILURE does not
// leave the loop, so the remaining patterns are still tried.
TEST(LaunchCommand, UnsplittablePatternsFailNamingThePattern) {
  for (const std::string pattern : {"p 'open", "p \"open", "", "   "}) {
    try {
      launchArguments(pattern, "/", kScript);
      ADD_FAILURE() << "expected a failure for [" << pattern << "]";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("LaunchPath"),
                std::string::npos);
      // The brackets give the empty pattern something to match: "[]" must appear, whereas an empty
      // search text would be found in any message.
      EXPECT_NE(std::string(error.what()).find("[" + pattern + "]"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pellmora
