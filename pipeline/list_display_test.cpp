/*
 * Checks the quoting of single texts through a table of cases, and the joining of whole lists
 * through direct calls.
 */
#include "pipeline/list_display.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

struct QuoteCase {
  const char* label;
  std::string text;
  std::string shown;
  // GoogleTest finds this overload by argument-dependent lookup and prints the label for a case.
  friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.label; }
};

class QuoteForDisplay : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteForDisplay, ShowsTextUnambiguously) {
  EXPECT_EQ(quoteForDisplay(GetParam().text), GetParam().shown);
}

// The label also ends each test's name, so labels must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteForDisplay,
    testing::Values(
        QuoteCase{"Plain", "a.jpg", "'a.jpg'"},
        QuoteCase{"Empty", "", "''"},
        QuoteCase{"SingleQuote", "it's.jpg", "\"it's.jpg\""},
        QuoteCase{"BothQuotes", "it's \"x\".jpg", "'it\\'s \"x\".jpg'"},
        QuoteCase{"DoubleQuoteOnly", "a\"b", "'a\"b'"},
        QuoteCase{"Backslash", "D:\\cores\\a.jpg", "'D:\\\\cores\\\\a.jpg'"},
        QuoteCase{"Newline", "a\nb", "'a\\nb'"},
        QuoteCase{"ControlByte", std::string("a\x01", 2), "'a\\x01'"},
        QuoteCase{"Utf8", "Bohrkern_\xc3\xa4.jpg", "'Bohrkern_\xc3\xa4.jpg'"}),
    [](const auto& info) { return info.param.label; });

TEST(ListDisplay, JoinsWithCommaAndBlank) {
  EXPECT_EQ(listDisplay({}), "[]");
  EXPECT_EQ(listDisplay({"a.jpg"}), "['a.jpg']");
  // The last item shows that the quote is chosen for each item, not once for the list.
  EXPECT_EQ(listDisplay({"a.jpg", "b.jpg", "it's"}),
            "['a.jpg', 'b.jpg', \"it's\"]");
}

}  // namespace
}  // namespace pellmora
