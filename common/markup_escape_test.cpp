/*
 * Compares both escape functions with exact expected strings; the HTML cases run as one
 * parameterized test named by their labels.
 */
#include "common/markup_escape.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

TEST(MarkupEscape, EscapesTheFourXmlCharacters) {
  // The apostrophe stays as it is, and an ampersand that already begins an entity is escaped
  // again.
  EXPECT_EQ(escapeXml("a&b<c>d\"e'f$g&amp;"),
            "a&amp;b&lt;c&gt;d&quot;e'f$g&amp;amp;");
  EXPECT_EQ(escapeXml("/cores/\xc3\xa4 1/"), "/cores/\xc3\xa4 1/");
}

struct HtmlCase {
  const char* label;
  std::string text;
  std::string escaped;
  friend void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.label; }
};

class HtmlEscape : public testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlEscape, KeepsUtf8AndShowsOtherBytesAsEscapes) {
  EXPECT_EQ(escapeHtml(GetParam().text), GetParam().escaped);
}

// In "Latin1" the "<" after the stray byte must still be escaped. "Surrogate" encodes U+D800 and
// "Overlong" spells "/" in two bytes; both look like UTF-8 but are invalid, so each byte is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEscape,
    testing::Values(
        HtmlCase{"Markup", "a&b<c>\"", "a&amp;b&lt;c&gt;&quot;"},
        HtmlCase{"Utf8", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82",
                 "\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82"},
        HtmlCase{"Latin1", "caf\xe9<", "caf\\xE9&lt;"},
        HtmlCase{"CutShort", "a\xe2\x82", "a\\xE2\\x82"},
        HtmlCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        HtmlCase{"Overlong", "\xc0\xaf", "\\xC0\\xAF"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
