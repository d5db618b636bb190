/*
 * Compares shortestDecimal with exact texts, first over a table of values and then under a global
 * locale that writes a decimal comma.
 */
#include "stitcher/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <ostream>

namespace pellmora {
namespace {

struct FormatCase {
  const char* label;
  double value;
  const char* text;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class ShortestDecimal : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ShortestDecimal, WritesTheShortestRoundTripForm) {
  EXPECT_EQ(shortestDecimal(GetParam().value), GetParam().text);
}

// Rows sit on both sides of each change of form: 1e15 and 1e16 at the upper end, 1e-4 and 1e-5 at
// the lower. 0.30000000000000004 needs all 17 digits, as 0.3 reads back as a different double.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ShortestDecimal,
    ::testing::Values(
        FormatCase{"positive_whole", 24.0, "24.0"},
        FormatCase{"negative_whole", -6.0, "-6.0"},
        FormatCase{"zero", 0.0, "0.0"},
        FormatCase{"negative_zero", -0.0, "-0.0"},
        FormatCase{"largest_plain", 1e15, "1000000000000000.0"},
        FormatCase{"exponent_from_ten_to_sixteen", 1e16, "1e+16"},
        FormatCase{"exponent_with_digits", 1.5e20, "1.5e+20"},
        FormatCase{"smallest_plain", 1e-4, "0.0001"},
        FormatCase{"exponent_below_ten_thousandth", 1e-5, "1e-05"},
        FormatCase{"negative_small_exponent", -2.5e-7, "-2.5e-07"},
        FormatCase{"three_digit_exponent", 1e300, "1e+300"},
        FormatCase{"fraction", 0.1, "0.1"},
        FormatCase{"shortest_not_exact", 0.30000000000000004,
                   "0.30000000000000004"},
        FormatCase{"mixed", 123456.789, "123456.789"},
        FormatCase{"infinity", std::numeric_limits<double>::infinity(), "inf"},
        FormatCase{"nan", std::nan(""), "nan"}),
    [](const auto& info) { return std::string(info.param.label); });

// The window toolkit may install a locale with a decimal comma; the log's
// numbers must not follow it.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(ShortestDecimalLocale, IgnoresTheGlobalLocale) {
  // The new locale owns the facet and deletes it along with its last copy. global() returns the
  // locale it replaces, which is kept for the restore.
  const std::locale previous = std::locale::global(
      std::locale(std::locale::classic(), new CommaDecimal));
  const std::string text = shortestDecimal(-6.5);
  // Restored before the check, so that the report of a failure and later tests run under the old
  // locale.
  std::locale::global(previous);
  EXPECT_EQ(text, "-6.5");
}

}  // namespace
}  // namespace pellmora
