/*
 * Checks how configuration values reach the stages. Settings and direct lookups are both turned
 * into text with the same "unavailable: " prefix, so a stored failure can be compared with the
 * message the lookup itself gives. The QC switch is tested apart, as it throws instead of storing
 * its failure.
 */
#include "config/stage_settings.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

Configuration parsed(const std::string& text) {
  return Configuration::parse(text, "config.ini");
}

// The text a setting holds, or "unavailable: " and the message it fails with.
std::string shown(const Setting& setting) {
  try {
    return setting.text();
  } catch (const SettingUnavailable& error) {
    return std::string("unavailable: ") + error.what();
  }
}

// The message of the lookup the setting stands for.
std::string lookupMessage(const Configuration& config,
                          const std::string& section, const std::string& key) {
  try {
    config.get(section, key);
  } catch (const ConfigError& error) {
    return std::string("unavailable: ") + error.what();
  }
  return "found";
}

// Dir is an ordinary key that the others refer to, so "%(Dir)s/t.xml" gives "/opt/z/t.xml". The
// double braces in LaunchPath are not reference syntax and must come through unchanged.
TEST(StackSettings, TakesTheZereneValuesExpanded) {
  const StackSettings settings = stackSettingsFrom(
      parsed("[Zerene]\nDir = /opt/z\nTemplateFile = %(Dir)s/t.xml\n"
             "Install = %(Dir)s\nLaunchPath = run {{script}}\n"));
  EXPECT_EQ(shown(settings.templateFile), "/opt/z/t.xml");
  EXPECT_EQ(shown(settings.install), "/opt/z");
  EXPECT_EQ(shown(settings.launchPath), "run {{script}}");
}

TEST(StackSettings, MissingValuesKeepTheLookupsMessage) {
  const Configuration noKeys = parsed("[Zerene]\n");
  const StackSettings settings = stackSettingsFrom(noKeys);
  EXPECT_EQ(shown(settings.templateFile),
            lookupMessage(noKeys, "Zerene", "TemplateFile"));
  EXPECT_EQ(shown(settings.install), "");  // Install may be left out
  EXPECT_EQ(shown(settings.launchPath),
            lookupMessage(noKeys, "Zerene", "LaunchPath"));

  // Without the section even Install fails, since its empty fallback stands in for a missing key
  // only.
  const Configuration noSection = parsed("[General]\n");
  const StackSettings without = stackSettingsFrom(noSection);
  EXPECT_EQ(shown(without.install),
            lookupMessage(noSection, "Zerene", "Install"));
  // Makes sure that the shared message names the section, which comparing the two texts alone
  // would not show.
  EXPECT_NE(shown(without.install).find("Zerene"), std::string::npos);
}

// "NULL" gets no special treatment at this point and is handed on as text.
TEST(ArchiveSettings, TakesArchivePathAsWritten) {
  EXPECT_EQ(shown(archiveSettingsFrom(parsed("[General]\nArchivePath = NULL\n"))
                      .archiveFolder),
            "NULL");
  const Configuration none = parsed("[General]\n");
  EXPECT_EQ(shown(archiveSettingsFrom(none).archiveFolder),
            lookupMessage(none, "General", "ArchivePath"));
}

struct QcCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* label;
  std::string text;
  bool wanted;
};
void PrintTo(const QcCase& c, std::ostream* os) { *os << c.label; }

class QcPictureKey : public testing::TestWithParam<QcCase> {};

TEST_P(QcPictureKey, IsOffUnlessSwitchedOn) {
  EXPECT_EQ(qcPictureFrom(parsed(GetParam().text)), GetParam().wanted);
}

// An absent section and an absent key both mean off, though they take different paths: the first
// stops at hasSection, the second uses the fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, QcPictureKey,
    testing::Values(QcCase{"no_section", "[Processing]\nCoreCount = 2\n",
                           false},
                    QcCase{"no_key", "[General]\nBrowsePath = .\n", false},
                    QcCase{"true", "[General]\nQcPicture = True\n", true},
                    QcCase{"key_case", "[General]\nqcpicture = yes\n", true},
                    QcCase{"one", "[General]\nQcPicture = 1\n", true},
                    QcCase{"off", "[General]\nQcPicture = OFF\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

// The error must leave qcPictureFrom itself and quote both the key and the refused word.
TEST(QcPictureKey, AnyOtherValueStopsStartUpNamingTheKey) {
  try {
    qcPictureFrom(parsed("[General]\nQcPicture = sometimes\n"));
    FAIL() << "expected a failure";
  } catch (const ConfigError& error) {
    EXPECT_NE(std::string(error.what()).find("QcPicture"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("sometimes"), std::string::npos);
  }
}

}  // namespace
}  // namespace pellmora
