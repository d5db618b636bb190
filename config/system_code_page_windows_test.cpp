// config.ini in the ANSI code page. Each case holds for one code page; the
// Windows test run starts this program once per code page it covers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "config/configuration.h"
#include "config/system_code_page.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

// The same text twice: as the code page's bytes and as the UTF-8 expected from them.
struct CodePageCase {
  const char* label;
  unsigned codePage;
  std::string bytes;
  std::string utf8;
  // GoogleTest finds this by argument-dependent lookup and prints the label in place of the
  // struct's contents.
  friend void PrintTo(const CodePageCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class SystemCodePage : public testing::TestWithParam<CodePageCase> {
 protected:
  void SetUp() override {
    // A process cannot change what GetACP returns, so cases for other code pages are skipped, not
    // failed.
    if (GetACP() != GetParam().codePage) {
      GTEST_SKIP() << "for code page " << GetParam().codePage
                   << "; this run has " << GetACP();
    }
  }
};

TEST_P(SystemCodePage, ValuesArriveInUtf8) {
  const TemporaryFolder folder;
  // Binary mode keeps "\r\n" as written; text mode on Windows would make it "\r\r\n". The
  // temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(folder.path() / "config.ini", std::ios::binary)
      << "[Zerene]\r\nInstall = C:/" << GetParam().bytes << "\r\n";
  const Configuration config = provideAndLoadConfiguration(folder.path());
  EXPECT_EQ(config.get("Zerene", "Install"), "C:/" + GetParam().utf8);
}

// A hex escape takes every hex digit that follows, so "\xDF" and "e" are separate literals;
// joined, they would read as the one escape \xDFe. In the Japanese case each pair of bytes is one
// character: four bytes become two characters, or six bytes of UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemCodePage,
    testing::Values(
        // Étude Größe
        CodePageCase{"WesternEuropean", 1252,
                     "\xC9tude Gr\xF6\xDF"
                     "e",
                     "\xC3\x89tude Gr\xC3\xB6\xC3\x9F"
                     "e"},
        // Программы
        CodePageCase{"Cyrillic", 1251, "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB",
                     "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC"
                     "\xD0\xBC\xD1\x8B"},
        // 岩芯 (Shift JIS)
        CodePageCase{"Japanese", 932, "\x8a\xe2\x90\x63",
                     "\xE5\xB2\xA9\xE8\x8A\xAF"}),
    [](const auto& info) { return info.param.label; });

// Needs no particular code page, since marked text returns before any conversion.
TEST(SystemCodePage, TextWithAByteOrderMarkIsLeftToTheReader) {
  EXPECT_EQ(fromSystemCodePage("\xEF\xBB\xBF[General]", "config.ini"),
            "\xEF\xBB\xBF[General]");
  EXPECT_THAT(
      [] {
        Configuration::parse(
            fromSystemCodePage("\xEF\xBB\xBF[A]\n", "config.ini"),
            "config.ini");
      },
      testing::ThrowsMessage<ConfigError>(
          testing::HasSubstr("byte-order mark")));
}

TEST(SystemCodePage, BytesWithoutACharacterAreNamed) {
  // In 932, 0x82 opens a two-byte character, while in 1252 it is a character by itself and would
  // convert.
  if (GetACP() != 932) GTEST_SKIP() << "for code page 932";
  // A lead byte with nothing after it.
  EXPECT_THAT(
      [] { fromSystemCodePage("[A]\nk = \x82", "D:/x/config.ini"); },
      testing::ThrowsMessage<ConfigError>(testing::HasSubstr(
          "D:/x/config.ini is not text in the system's code page 932")));
}

}  // namespace
}  // namespace pellmora
