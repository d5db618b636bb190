/*
 * Checks toWidePath against a table of paths: short ones must come back merely converted to
 * UTF-16, long ones absolute and prefixed. Each row is one test, run by the single parameterized
 * body.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/platform/utf16.h"

namespace pellmora::platform {
namespace {

// A path component of 100 letters: three of them make a path too long for
// the plain form of the file functions.
const std::string kLong(100, 'x');
const std::wstring kLongWide(100, L'x');

// One row of the table: the path as given in UTF-8 and the exact UTF-16 text expected for it.
struct WidePathCase {
  const char* label;
  std::string path;
  std::wstring expected;
  // GoogleTest finds this by argument-dependent lookup and prints the label instead of the row's
  // raw bytes.
  friend void PrintTo(const WidePathCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class WidePath : public ::testing::TestWithParam<WidePathCase> {};

TEST_P(WidePath, IsPlainWhileItFitsAndPrefixedBeyond) {
  EXPECT_EQ(toWidePath(GetParam().path), GetParam().expected);
}

// The long drive path has 3 + 100 + 1 + 100 + 1 + 100 + 6 = 311 characters, beyond the plain limit
// of 260 - 12 = 248. On the network path the prefix replaces the two leading backslashes; a path
// already prefixed returns before it is made absolute. Labels become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WidePath,
    ::testing::Values(
        WidePathCase{"ShortStaysAsItIs", "C:/cores/C1/a.jpg",
                     L"C:/cores/C1/a.jpg"},
        WidePathCase{"ShortRelativeStaysRelative", "C1\\a.jpg", L"C1\\a.jpg"},
        WidePathCase{"ShortBeyondAscii", "C:\\Kern \xC3\x98\\\xE3\x82\xB3",
                     L"C:\\Kern \u00D8\\\u30B3"},
        WidePathCase{"LongIsPrefixed",
                     "C:\\" + kLong + "\\" + kLong + "\\" + kLong + "\\a.jpg",
                     L"\\\\?\\C:\\" + kLongWide + L"\\" + kLongWide + L"\\" +
                         kLongWide + L"\\a.jpg"},
        WidePathCase{"LongWithSlashesGetsBackslashes",
                     "C:/" + kLong + "/" + kLong + "/" + kLong + "/a.jpg",
                     L"\\\\?\\C:\\" + kLongWide + L"\\" + kLongWide + L"\\" +
                         kLongWide + L"\\a.jpg"},
        WidePathCase{"LongWithDotsIsResolved",
                     "C:\\" + kLong + "\\.\\" + kLong + "\\gone\\..\\" + kLong +
                         "\\a.jpg",
                     L"\\\\?\\C:\\" + kLongWide + L"\\" + kLongWide + L"\\" +
                         kLongWide + L"\\a.jpg"},
        WidePathCase{
            "LongOnTheNetwork",
            "\\\\server\\share\\" + kLong + "\\" + kLong + "\\" + kLong,
            L"\\\\?\\UNC\\server\\share\\" + kLongWide + L"\\" + kLongWide +
                L"\\" + kLongWide},
        WidePathCase{"LongPrefixedStaysAsItIs",
                     "\\\\?\\C:\\" + kLong + "\\" + kLong + "\\" + kLong,
                     L"\\\\?\\C:\\" + kLongWide + L"\\" + kLongWide + L"\\" +
                         kLongWide}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora::platform
