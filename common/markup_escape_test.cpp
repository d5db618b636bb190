/*
 * Pins that text already escaped is escaped again, while apostrophes and UTF-8 bytes stay as they
 * are.
 */
#include "common/markup_escape.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

TEST(MarkupEscape, EscapesTheFourXmlCharacters) {
  EXPECT_EQ(escapeXml("a&b<c>d\"e'f$g&amp;"),
            "a&amp;b&lt;c&gt;d&quot;e'f$g&amp;amp;");
  EXPECT_EQ(escapeXml("/cores/\xc3\xa4 1/"), "/cores/\xc3\xa4 1/");
}

}  // namespace
}  // namespace pellmora
