// The launch command on Windows, proven against Windows itself: the command
// line handed over must give, through CommandLineToArgvW and through the C
// runtime of the started program, exactly the words of the pattern with the
// markers replaced, whatever the core folder is called.
#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/platform/utf16.h"
#include "stages/stack/launch_command.h"
#include "stages/stack/recorded_command_line.h"
#include "common/platform/run_program.h"
#include "common/platform/windows_command_line.h"

namespace pellmora {
namespace {

// Splits a command line as the Windows shell library does and gives the words in UTF-8, so that
// they compare directly with the test's own strings. The array and its words are one block that
// the caller owns, so the words are copied out before the single LocalFree.
std::vector<std::string> splitByWindows(const std::string& commandLine) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(platform::toUtf16(commandLine).c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(platform::toUtf8(words[i]));
  LocalFree(words);
  return result;
}

struct Folder {
  const char* label;
  std::string name;
};

// No folder of these names is made on disk, so they can hold quotes, which Windows refuses in a
// file name. BackslashesBeforeQuotes puts one, two and three backslashes before a quote, since
// Windows halves a run of backslashes there and takes the quote literally when the run is odd. The
// NonAscii literal is cut after \x9C because the letters b and e that follow are hex digits and
// would join the escape.
const Folder kFolders[] = {{"Plain", "A12"},
                           {"Spaces", "my cores/A 12"},
                           {"Quotes", R"(say "hi" to "A12")"},
                           {"BackslashesBeforeQuotes", R"(a\"b\\"c\\\")"},
                           {"TrailingBackslashes", R"(A 12\\)"},
                           {"Percent", "100% %PATH% %%"},
                           {"Caret", "a^b ^^"},
                           {"Ampersand", "A&B && echo x"},
                           {"NonAscii",
                            "\xC3\x9C"
                            "ber K\xC3\xB6rn/\xD0\x9A\xD0\xB5\xD1\x80\xD0\xBD "
                            "\xE5\xB2\xA9\xE8\x8A\xAF"},  // Über Körn/Керн 岩芯
                           {"Everything", "\xC3\x84 \"q\\\" 50% a^b&c\\"}};

// A pattern, the install folder, and the words it must give for a script.
struct Pattern {
  const char* label;
  std::string pattern;
  std::string install;
  // A function, since the words depend on the folder a pattern is combined with; lambdas without
  // captures convert to this plain pointer.
  std::vector<std::string> (*words)(const std::string& install,
                                    const std::string& script);
};

const Pattern kPatterns[] = {
    {"Bare", "{{Install}}ZereneStacker.exe -batchScript {{script}}",
     "C:/Zerene/",
     [](const std::string& install, const std::string& script) {
       // The marker stands unquoted in the pattern, yet a script path with spaces must stay one
       // word, so the path must not be split once it is inserted.
       return std::vector<std::string>{install + "ZereneStacker.exe",
                                       "-batchScript", script};
     }},
    {"Quoted",
     R"("{{Install}}Zerene Stacker.exe" -batchScript "{{script}}" -x "a b")",
     "C:/Program Files/Zerene Systems\\/",
     [](const std::string& install, const std::string& script) {
       // This install folder ends in a backslash and a slash, the form installFolder gives for a
       // folder written with a trailing backslash.
       return std::vector<std::string>{install + "Zerene Stacker.exe",
                                       "-batchScript", script, "-x", "a b"};
     }},
    {"Joined", R"(  stacker.exe --script={{script}} --again="{{script}}")", "/",
     [](const std::string&, const std::string& script) {
       // The leading spaces give no empty first word, and quotes that open inside a word vanish
       // without ending it.
       return std::vector<std::string>{"stacker.exe", "--script=" + script,
                                       "--again=" + script};
     }}};

class LaunchCommandOnWindows
    : public testing::TestWithParam<std::tuple<Pattern, Folder>> {};

TEST_P(LaunchCommandOnWindows, WordsArriveAsInThePattern) {
  const auto& [pattern, folder] = GetParam();
  const std::string script = "D:/cores/" + folder.name + "/stack.xml";
  // A round trip: the words become one quoted string here, and splitting that string must give the
  // same words back.
  const std::string commandLine = platform::windowsCommandLine(
      launchArguments(pattern.pattern, pattern.install, script));
  EXPECT_EQ(splitByWindows(commandLine), pattern.words(pattern.install, script))
      << commandLine;
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchCommandOnWindows,
                         testing::Combine(testing::ValuesIn(kPatterns),
                                          testing::ValuesIn(kFolders)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  std::get<1>(info.param).label;
                         });

class StartedProgramOnWindows : public testing::TestWithParam<Folder> {};

TEST_P(StartedProgramOnWindows, ReadsTheWordsOfThePattern) {
  // Has to exist before the program starts: its constructor sets the environment variable that
  // names the recorder's folder, and a child gets its environment at its start.
  const RecordedCommandLine recorded;
  const std::string script = "D:/cores/" + GetParam().name + "/stack.xml";
  platform::runProgram(launchArguments("\"" PELLMORA_ARGUMENT_RECORDER
                             "\" -batchScript {{script}} \"{{script}}\"",
                             "/", script));
  const std::vector<std::string> expected = {"-batchScript", script, script};
  EXPECT_EQ(recorded.shellWords(), expected);
  EXPECT_EQ(recorded.runtimeWords(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartedProgramOnWindows,
                         testing::ValuesIn(kFolders),
                         [](const auto& info) { return info.param.label; });

TEST(LaunchCommandOnWindows, SplitsThePatternAsACommandLine) {
  EXPECT_EQ(launchArguments(R"( "C:\Program Files\z.exe" -a "b c" d\"e f\\)",
                            "/", "s"),
            (std::vector<std::string>{R"(C:\Program Files\z.exe)", "-a", "b c",
                                      R"(d"e)", R"(f\\)"}));
  for (const std::string pattern : {"", "  \t"}) {
    EXPECT_THROW(launchArguments(pattern, "/", "s"), std::runtime_error);
  }
}

}  // namespace
}  // namespace pellmora
