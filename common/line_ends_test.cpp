/*
 * Runs each text of one table through both functions, asking withLineEnds for CR LF and for LF and
 * judging withPlatformLineEnds by the platform.
 */
#include "common/line_ends.h"

#include <gtest/gtest.h>

#include "common/platform/system.h"

namespace pellmora {
namespace {

struct LineEndCase {
  const char* name;
  std::string text;
  std::string crlf;  // with every line end CR LF
  std::string lf;    // with every line end LF
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, EachLineEndBecomesTheOneAsked) {
  EXPECT_EQ(withLineEnds(GetParam().text, "\r\n"), GetParam().crlf);
  EXPECT_EQ(withLineEnds(GetParam().text, "\n"), GetParam().lf);
}

TEST_P(LineEnds, ThePlatformsAreWindowsCrLfAndElsewhereTheBytesAsTheyAre) {
  // Off Windows the text itself is expected, so even a lone CR must stay.
  EXPECT_EQ(withPlatformLineEnds(GetParam().text),
            platform::kWindows ? GetParam().crlf : GetParam().text);
}

// "Mixed" holds four line ends, CR LF, LF, a lone CR and CR LF, so its LF form has four LFs.
// "LfCrIsTwo" counts two, because an LF joins only a CR before it. The names become test name
// suffixes and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEnds,
    ::testing::Values(LineEndCase{"Empty", "", "", ""},
                      LineEndCase{"NoLineEnd", "<a/>", "<a/>", "<a/>"},
                      LineEndCase{"Lf", "a\nb\n", "a\r\nb\r\n", "a\nb\n"},
                      LineEndCase{"CrLfStaysOne", "a\r\nb", "a\r\nb", "a\nb"},
                      LineEndCase{"LoneCr", "a\rb\r", "a\r\nb\r\n", "a\nb\n"},
                      LineEndCase{"Mixed", "a\r\n\nb\r\r\n",
                                  "a\r\n\r\nb\r\n\r\n", "a\n\nb\n\n"},
                      LineEndCase{"LfCrIsTwo", "a\n\rb", "a\r\n\r\nb",
                                  "a\n\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellmora
