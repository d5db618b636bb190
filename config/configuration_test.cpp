// Provision and loading of config.ini, the reader's own rules where it parts
// from configparser, and the messages. The differential test
// (configparser_differential.py) covers the format and the lookups at large.
#include "config/configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/start_gate.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The stream is a temporary, so it is flushed and closed when the statement ends and the code
// under test sees the whole text. Binary mode keeps "\r\n" and "\n" as given on platforms that
// would translate them.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Turns the outcome of a load into text. A text that loads gives "loaded", so a case that should
// have failed shows up as a plain mismatch against the expected message.
std::string loadError(std::string_view text) {
  try {
    Configuration::parse(text, "config.ini");
  } catch (const ConfigError& error) {
    return error.what();
  }
  return "loaded";
}

const std::string kSettings = "[Processing]\nCoreCount = 3\n";

TEST(Provision, CopiesSampleWithItsPermissionBitsAndReadsTheCopy) {
  TemporaryFolder folder;
  const fs::path sample = folder.path() / "config.sample.ini";
  writeFile(sample, kSettings);
  // The bits add up to 0541, a mix without any write bit that a newly created file would not get
  // by default, so equal permissions below can only come from copying them.
  fs::permissions(sample, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::others_exec);

  const Configuration config = provideAndLoadConfiguration(folder.path());

  EXPECT_EQ(coreCount(config), 3);
  const fs::path copy = folder.path() / "config.ini";
  EXPECT_EQ(readFile(copy), kSettings);
  EXPECT_EQ(fs::status(copy).permissions(), fs::status(sample).permissions());
}

// The sample here is not valid INI. Reading it, or copying it over config.ini, would end in a
// ConfigError or in changed contents, so a count of 3 and the untouched text show that provide()
// returned early.
TEST(Provision, ReadsExistingConfigAndNeverTheSample) {
  TemporaryFolder folder;
  writeFile(folder.path() / "config.ini", kSettings);
  writeFile(folder.path() / "config.sample.ini", "malformed\n");

  EXPECT_EQ(coreCount(provideAndLoadConfiguration(folder.path())), 3);
  EXPECT_EQ(readFile(folder.path() / "config.ini"), kSettings);
}

// Neither sample exists, so nothing is copied and opening config.ini fails. That failure is not
// thrown at load time: it is kept in the configuration and appended to the message of the first
// lookup, which is why the load stands outside the try block.
TEST(Provision, WithoutEitherFileCreatesNothingAndLookupsFail) {
  TemporaryFolder folder;
  const Configuration config =
      provideAndLoadConfiguration(folder.path(), folder.path() / "none.ini");

  EXPECT_TRUE(fs::is_empty(folder.path()));
  try {
    coreCount(config);
    FAIL() << "CoreCount was found in an empty configuration";
  } catch (const ConfigError& error) {
    // The expected text is built from the temporary folder's path, since the message names the
    // file by the path it was looked for under. The tail is the system's text for a missing file.
    const std::string configName = (folder.path() / "config.ini").string();
    EXPECT_EQ(std::string(error.what()),
              configName +
                  ": no section 'Processing' (looking up key "
                  "'CoreCount'); the file could not be read: No such "
                  "file or directory");
  }
}

// Which file becomes config.ini: an existing config.ini stays, then the
// working directory's sample, then the installed one.
struct SourceCase {
  // Also serves as the test's name in the instantiation below, where GoogleTest accepts only
  // letters, digits and underscores. It must be unique within the suite.
  const char* name;
  bool config;        // config.ini present, holding CoreCount 1
  bool localSample;   // config.sample.ini present, CoreCount 2
  bool installed;     // the installed sample present, CoreCount 3
  int expectedCount;  // CoreCount read; 0: no config.ini at all
  friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigSource : public ::testing::TestWithParam<SourceCase> {};

// Each file that is present holds a different count, so the count read tells which one was used.
// With both samples present, 2 means the local one was copied; 3 would mean the installed one was
// taken.
TEST_P(ConfigSource, FirstOfConfigLocalSampleInstalledSample) {
  const SourceCase& c = GetParam();
  TemporaryFolder folder;
  // The installed sample lies outside the working directory, so it can only be found through the
  // second argument.
  const fs::path work = folder.path() / "work";
  const fs::path installed = folder.path() / "share" / "config.sample.ini";
  fs::create_directories(work);
  fs::create_directories(installed.parent_path());
  if (c.config) writeFile(work / "config.ini", "[Processing]\nCoreCount=1\n");
  if (c.localSample) {
    writeFile(work / "config.sample.ini", "[Processing]\nCoreCount=2\n");
  }
  if (c.installed) writeFile(installed, "[Processing]\nCoreCount=3\n");

  const Configuration config = provideAndLoadConfiguration(work, installed);

  // Without a source no config.ini may appear, and the load still returns a configuration whose
  // lookups throw. The early return skips the checks that need a file.
  if (c.expectedCount == 0) {
    EXPECT_FALSE(fs::exists(work / "config.ini"));
    EXPECT_THROW(coreCount(config), ConfigError);
    return;
  }
  EXPECT_EQ(coreCount(config), c.expectedCount);
  // Comparing the file as well as the count shows that a sample was copied unchanged, and that a
  // config.ini already there kept its own text: CoreCount=1 stays although both samples exist.
  EXPECT_EQ(
      readFile(work / "config.ini"),
      "[Processing]\nCoreCount=" + std::to_string(c.expectedCount) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigSource,
    ::testing::Values(
        SourceCase{"OnlyTheInstalledSample", false, false, true, 3},
        SourceCase{"BothSamplesTheLocalOneWins", false, true, true, 2},
        SourceCase{"ConfigIniBeforeEverySample", true, true, true, 1},
        SourceCase{"NoSampleAnywhere", false, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// provide() treats a folder as an entry that already stands there and leaves the valid sample
// alone; the check after it then refuses the folder. The folder must stay empty, which shows that
// the sample was not copied into it.
TEST(Provision, RefusesAFolderNamedConfigIni) {
  TemporaryFolder folder;
  fs::create_directory(folder.path() / "config.ini");
  writeFile(folder.path() / "config.sample.ini", kSettings);

  EXPECT_THAT([&] { provideAndLoadConfiguration(folder.path()); },
              ::testing::ThrowsMessage<ConfigError>(
                  HasSubstr("config.ini is a folder, not a file")));
  EXPECT_TRUE(fs::is_empty(folder.path() / "config.ini"));
}

// Here provide() itself throws, before any copy, so no config.ini may be left behind for the next
// start to find.
TEST(Provision, RefusesAFolderNamedConfigSampleIni) {
  TemporaryFolder folder;
  fs::create_directory(folder.path() / "config.sample.ini");

  EXPECT_THAT([&] { provideAndLoadConfiguration(folder.path()); },
              ::testing::ThrowsMessage<ConfigError>(
                  HasSubstr("config.sample.ini is a folder, not a file")));
  EXPECT_FALSE(fs::exists(folder.path() / "config.ini"));
}

TEST(Provision, NamesTheFileRelativeToTheWorkingDirectoryAsConfigIni) {
  TemporaryFolder folder;
  writeFile(folder.path() / "config.ini", "[General]\n[General]\n");
  const fs::path previous = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the check and
  // before the temporary folder goes out of scope; some platforms refuse to remove a directory
  // that is in use.
  fs::current_path(folder.path());
  std::string message;
  try {
    provideAndLoadConfiguration();
  } catch (const ConfigError& error) {
    message = error.what();
  }
  fs::current_path(previous);
  // The name is normalized before it is shown, so a path such as "./config.ini" appears as
  // "config.ini". If nothing was thrown, the message is still empty and this check fails.
  EXPECT_EQ(message, "config.ini line 2: duplicate section 'General'");
}

// The repository's sample must load and hold every key the program reads.
TEST(SampleFile, LoadsAndHoldsEveryKey) {
  // The variable must be set by whoever runs the test. The assertion after it ends the test when
  // it is not, because building a path from a null pointer is undefined.
  const char* source = std::getenv("PELLMORA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string text = readFile(fs::path(source) / "config.sample.ini");
  const Configuration config = Configuration::parse(text, "config.sample.ini");

  EXPECT_EQ(coreCount(config), 2);
  for (const auto& [section, key] :
       std::vector<std::pair<std::string, std::string>>{
           {"General", "BrowsePath"},
           {"General", "ArchivePath"},
           {"Zerene", "TemplateFile"},
           {"Zerene", "Install"},
           {"Zerene", "LaunchPath"}}) {
    // get() expands %(name)s references too, so this fails for a key that is missing and also for
    // one whose value has a bad reference.
    EXPECT_NO_THROW(config.get(section, key)) << section << "/" << key;
  }
  EXPECT_NE(config.get("General", "ArchivePath"), "NULL");
}

// Checks `answer`, which is the text a lookup gave or throws ConfigError,
// against `expected`: the text, or "error: " and a part of the message.
template <typename Lookup>
void expectAnswer(const Lookup& answer, const std::string& expected) {
  std::string given;
  try {
    given = answer();
  } catch (const ConfigError& error) {
    given = std::string("error: ") + error.what();
  }
  // "error: " is 7 characters long, so "error: out of range" looks for "out of range" anywhere in
  // the message, while any other expectation must match exactly. An error where a value was
  // expected becomes a text mismatch that prints the message.
  if (expected.starts_with("error: ")) {
    EXPECT_THAT(given, HasSubstr(expected.substr(7)));
  } else {
    EXPECT_EQ(given, expected);
  }
}

// Where the reader parts from configparser, which the differential test
// therefore leaves out.
struct OwnRuleCase {
  std::string label;
  std::string text;
  std::string section;
  std::string key;
  std::string expected;  // the value, or "error: <part of the message>"
};

void PrintTo(const OwnRuleCase& c, std::ostream* out) { *out << c.label; }

class OwnRules : public ::testing::TestWithParam<OwnRuleCase> {};

TEST_P(OwnRules, LookupGivesExpectedValue) {
  const OwnRuleCase& c = GetParam();
  expectAnswer(
      [&] {
        // Parsing happens inside the lookup function, so a text that does not even load, such as
        // the one with "[]]", can sit in the same table as failing lookups.
        return Configuration::parse(c.text, "config.ini").get(c.section, c.key);
      },
      c.expected);
}

// The escapes are UTF-8: C3 89 is a capital E with acute, C3 A9 the small one, and C2 A0 a
// no-break space. Lowering touches A to Z only, so C3 89 is stored and looked up as it stands and
// C3 A9 does not match it. In "[a]b]" the name is "a", and the rest of the line is dropped.
INSTANTIATE_TEST_SUITE_P(
    Configuration, OwnRules,
    ::testing::Values(
        OwnRuleCase{"header name ends at the first bracket", "[a]b]\nk = v\n",
                    "a", "k", "v"},
        OwnRuleCase{"empty name before a second bracket is no header",
                    "[s]\n[]]\n", "s", "k",
                    "error: config.ini line 2: neither a section header"},
        OwnRuleCase{"DEFAULT is no section for lookups", "[DEFAULT]\nk = v\n",
                    "DEFAULT", "k", "error: no section 'DEFAULT'"},
        OwnRuleCase{"letters outside ASCII keep their case",
                    "[s]\n\xc3\x89t\xc3\xa9 = v\n", "s", "\xc3\x89t\xc3\xa9",
                    "v"},
        OwnRuleCase{"lower case outside ASCII does not find upper case",
                    "[s]\n\xc3\x89t\xc3\xa9 = v\n", "s", "\xc3\xa9t\xc3\xa9",
                    "error: has no key"},
        OwnRuleCase{"no-break space is part of the value",
                    "[s]\nk = \xc2\xa0v\xc2\xa0\n", "s", "k",
                    "\xc2\xa0v\xc2\xa0"}));

// The messages a user sees for a file that does not load.
struct LoadErrorCase {
  std::string label;
  std::string text;
  std::string message;
};

void PrintTo(const LoadErrorCase& c, std::ostream* out) { *out << c.label; }

class LoadErrors : public ::testing::TestWithParam<LoadErrorCase> {};

// The whole message is compared, not a part of it as in OwnRules, so a change of wording, line
// number or quoting needs a change here.
TEST_P(LoadErrors, NameFileLineAndReason) {
  EXPECT_EQ(loadError(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Configuration, LoadErrors,
    ::testing::Values(
        LoadErrorCase{"duplicate key in another letter case",
                      "[General]\r\n; folders\r\nBrowsePath = a\r\n"
                      "ArchivePath = b\r\n\r\n\r\nBROWSEPATH = c\r\n",
                      "config.ini line 7: duplicate key 'browsepath' in "
                      "section 'General'"},
        LoadErrorCase{"duplicate section after CR line ends",
                      "[General]\r[Zerene]\r[General]\r",
                      "config.ini line 3: duplicate section 'General'"},
        LoadErrorCase{"key line before the first header",
                      "# settings\nCoreCount = 2\n[Processing]\n",
                      "config.ini line 2: text before the first section "
                      "header: 'CoreCount = 2'"},
        LoadErrorCase{"byte-order mark", "\xEF\xBB\xBF[General]\n",
                      "config.ini line 1: the file starts with a byte-order "
                      "mark; save it without one"},
        LoadErrorCase{"malformed lines are counted after the first",
                      "[s]\nwords\n = 1\nmore words\n",
                      "config.ini line 2: neither a section header nor a key "
                      "line (no '=' or ':'): 'words' (and 2 more malformed "
                      "lines)"},
        LoadErrorCase{"empty key", "[s]\n: 1\n",
                      "config.ini line 2: key line without a key: ': 1'"}));

// The messages of lookups that fail.
TEST(Configuration, LookupErrorsNameSectionKeyAndProblem) {
  // This text loads although four of its values cannot be expanded: references are resolved by the
  // lookup, so one bad value does not keep the other keys from being read.
  const Configuration config = Configuration::parse(
      "[Zerene]\n"
      "LaunchPath = run 100% now\n"
      "TemplateFile = %(folder\n"
      "Install = %(nowhere)s\n"
      "loop = %(Loop)s\n",
      "config.ini");
  // Returns "found" when the lookup succeeds, so a missing error fails the comparison instead of
  // passing unseen.
  const auto message = [&](const std::string& section, const std::string& key) {
    try {
      config.get(section, key);
    } catch (const ConfigError& error) {
      return std::string(error.what());
    }
    return std::string("found");
  };
  EXPECT_EQ(message("General", "BrowsePath"),
            "config.ini: no section 'General' (looking up key 'BrowsePath')");
  EXPECT_EQ(message("Zerene", "Missing"),
            "config.ini: section 'Zerene' has no key 'Missing', nor has "
            "DEFAULT");
  // The quoted part runs from the offending '%' to the end of the value, so "run 100% now" is
  // reported at '% now'.
  EXPECT_EQ(message("Zerene", "LaunchPath"),
            "config.ini: section 'Zerene' key 'LaunchPath': a '%' must be "
            "followed by '%' or '(' at '% now' (a literal % is written %%)");
  EXPECT_EQ(message("Zerene", "TemplateFile"),
            "config.ini: section 'Zerene' key 'TemplateFile': a '%(' is not "
            "closed by ')s' after a name at '%(folder' (a literal % is "
            "written %%)");
  EXPECT_EQ(message("Zerene", "Install"),
            "config.ini: section 'Zerene' key 'Install': %(nowhere)s names no "
            "key of section 'Zerene' nor of DEFAULT");
  // The value refers to its own key, since reference names are matched without regard to ASCII
  // letter case. The limit of 10 levels is what ends the expansion.
  EXPECT_EQ(message("Zerene", "loop"),
            "config.ini: section 'Zerene' key 'loop': %(name)s references "
            "nest more than 10 levels deep (is a reference circular?)");
}

struct CoreCountCase {
  std::string label;
  std::string value;
  std::string expected;  // the count, or "error: <part of the message>"
};

void PrintTo(const CoreCountCase& c, std::ostream* out) { *out << c.label; }

class CoreCount : public ::testing::TestWithParam<CoreCountCase> {};

TEST_P(CoreCount, ReadsDecimalWholeNumbersOfAtLeastOne) {
  const CoreCountCase& c = GetParam();
  // The value is pasted in after "CoreCount = ", so "\n  3" becomes an indented continuation line
  // and the value read contains a line break. The DEFAULT section gives "%(four)s" something to
  // refer to.
  const Configuration config = Configuration::parse(
      "[DEFAULT]\nfour = 4\n[Processing]\nCoreCount = " + c.value + "\n",
      "config.ini");
  expectAnswer([&] { return std::to_string(coreCount(config)); }, c.expected);
}

// "-2" passes the digit check and is refused for being below 1, while "+-2" still has a sign after
// the first is taken off and is no number at all. "99999999999" has digits only but does not fit a
// 32-bit int. "2%" fails in the lookup, before the number is looked at.
INSTANTIATE_TEST_SUITE_P(
    Configuration, CoreCount,
    ::testing::Values(
        CoreCountCase{"plain", "2", "2"},
        CoreCountCase{"plus sign and leading zeros", "+007", "7"},
        CoreCountCase{"expanded reference", "%(four)s", "4"},
        CoreCountCase{"zero", "0",
                      "error: config.ini: CoreCount in section 'Processing' "
                      "is '0', but at least 1 scan worker is needed"},
        CoreCountCase{"negative", "-2", "error: at least 1 scan worker"},
        CoreCountCase{"fraction", "2.5", "error: not a decimal whole number"},
        CoreCountCase{"words", "two", "error: not a decimal whole number"},
        CoreCountCase{"empty", "", "error: not a decimal whole number"},
        CoreCountCase{"two signs", "+-2", "error: not a decimal whole number"},
        CoreCountCase{"digit separator", "1_0",
                      "error: not a decimal whole number"},
        CoreCountCase{"multi-line value", "\n  3",
                      "error: not a decimal whole number"},
        CoreCountCase{"beyond int", "99999999999", "error: out of range"},
        CoreCountCase{"bad percent", "2%", "error: must be followed by"}));

struct AccurateCase {
  std::string label;
  std::string lines;     // of the Processing section
  std::string expected;  // "1", "0", or "error: <part of the message>"
};

void PrintTo(const AccurateCase& c, std::ostream* out) { *out << c.label; }

class AccuratePlacementKey : public ::testing::TestWithParam<AccurateCase> {};

TEST_P(AccuratePlacementKey, IsOptionalAndReadsTrueOrFalse) {
  const AccurateCase& c = GetParam();
  const Configuration config = Configuration::parse(
      "[Processing]\nCoreCount = 2\n" + c.lines, "config.ini");
  // The bool is turned into "1" or "0", so that values and errors go through the same text
  // comparison.
  expectAnswer([&] { return std::to_string(accuratePlacement(config)); },
               c.expected);
}

// A missing key means off, but a key with nothing after the '=' is present and its empty value is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Configuration, AccuratePlacementKey,
    ::testing::Values(
        AccurateCase{"missing", "", "0"},
        AccurateCase{"true", "AccuratePlacement = True\n", "1"},
        AccurateCase{"any letter case", "accurateplacement = yES\n", "1"},
        AccurateCase{"one", "AccuratePlacement = 1\n", "1"},
        AccurateCase{"off", "AccuratePlacement = off\n", "0"},
        AccurateCase{"false", "AccuratePlacement = False\n", "0"},
        AccurateCase{"other word", "AccuratePlacement = maybe\n",
                     "error: config.ini: AccuratePlacement in section "
                     "'Processing' is 'maybe', not True or False"},
        AccurateCase{"empty", "AccuratePlacement =\n",
                     "error: not True or False"}));

// Lookups write nothing, so threads may look up at once; a sanitizer build
// (PELLMORA_SANITIZE=thread) turns a hidden write into a failure here.
TEST(Configuration, ThreadsLookUpAtOnce) {
  const Configuration config = Configuration::parse(
      "[DEFAULT]\nroot = /data\n[General]\nBrowsePath = %(root)s/cores\n",
      "config.ini");
  constexpr int kThreads = 8;
  StartGate start(kThreads);
  // Sized before the threads start and not resized afterwards. Each thread writes only its own
  // element, so the test adds no data race that a sanitizer would report.
  std::vector<std::string> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      start.arriveAndWait();
      for (int n = 0; n < 1000; ++n) {
        // Goes through the lowered key name, the reference and the DEFAULT section: root is
        // "/data", which gives "/data/cores".
        answers[i] = config.get("General", "browsepath");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& answer : answers) EXPECT_EQ(answer, "/data/cores");
}

}  // namespace
}  // namespace pellmora
