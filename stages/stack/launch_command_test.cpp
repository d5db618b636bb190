/*
 * Checks the launch command in its stages: giving the install folder a closing slash, replacing
 * the two markers, and splitting a pattern into words. The table cases hand a pattern, an install
 * folder and a script path to launchArguments and compare the whole word list, so a wrong split, a
 * lost empty word or an expanded variable shows up. The last test covers patterns from which no
 * words can be made.
 */
#include "stages/stack/launch_command.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

TEST(LaunchCommand, InstallFolderEndsInOneSlash) {
  EXPECT_EQ(installFolder(""), "/");
  EXPECT_EQ(installFolder("/opt/stacker"), "/opt/stacker/");
  EXPECT_EQ(installFolder("/opt/stacker/"), "/opt/stacker/");
  // Only a forward slash counts as the ending: the backslash is kept and a slash is added after
  // it.
  EXPECT_EQ(installFolder("C:\\Stacker\\"), "C:\\Stacker\\/");
}

TEST(LaunchCommand, ReplacesInstallFirstThenScriptEverywhere) {
  EXPECT_EQ(replaceMarkers("run", "/i/", "/c/stack.xml"), "run");
  EXPECT_EQ(replaceMarkers("{{Install}}x {{script}}{{script}}", "/i/",
                           "/c/stack.xml"),
            "/i/x /c/stack.xml/c/stack.xml");
  // A script path is inserted as it is, even when it holds a marker.
  EXPECT_EQ(replaceMarkers("{{script}}", "/i/", "/c/{{Install}}/stack.xml"),
            "/c/{{Install}}/stack.xml");
}

struct WordsCase {
  const char* label;
  std::string pattern;
  std::string install;
  std::string script;
  std::vector<std::string> words;
  // GoogleTest finds this function through the argument type and prints the label in place of the
  // object's bytes.
  friend void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.label; }
};

class LaunchWords : public testing::TestWithParam<WordsCase> {};

TEST_P(LaunchWords, SplitsLikeAShellWithoutExpanding) {
  const WordsCase& c = GetParam();
  // The script path must stay inside its word whatever it holds: in PathStaysInItsWord its quotes,
  // space, $ and ; come out unchanged, with or without quotes around the marker.
  EXPECT_EQ(launchArguments(c.pattern, c.install, c.script), c.words);
}

const std::string kScript = "/c/stack.xml";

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

TEST(LaunchCommand, UnsplittablePatternsFailNamingThePattern) {
  // The first two leave a quote open, the last two hold no word. The message must name the setting
  // and show the pattern in brackets, so three blanks appear as "[   ]".
  for (const std::string pattern : {"p 'open", "p \"open", "", "   "}) {
    try {
      launchArguments(pattern, "/", kScript);
      ADD_FAILURE() << "expected a failure for [" << pattern << "]";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("LaunchPath"),
                std::string::npos);
      EXPECT_NE(std::string(error.what()).find("[" + pattern + "]"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pellmora
