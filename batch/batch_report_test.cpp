/*
 * Checks that a report replaces its file as a whole and that its text keeps every byte of a name.
 * The write tests work in a temporary folder and also count what is left in it; the text tests
 * compare reportText with the exact expected JSON.
 */
#include "batch/batch_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

class AtomicWrite : public testing::Test {
 protected:
  // A file that cannot be opened reads as an empty string, so a missing report shows up as a
  // failed comparison.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TemporaryFolder folder_;
  // Initialised from folder_, so it has to stay declared after it.
  const fs::path root_ = folder_.path();
};

TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNothingBeside) {
  const fs::path report = root_ / "run.json";
  // The temporary stream closes at the end of the statement, so the old text is on disk before it
  // is replaced. It is longer than the new one, so a leftover tail would show.
  std::ofstream(report) << "an older and much longer report text";
  writeFileAtomically(report.string(), "{}\n");
  EXPECT_EQ(contents(report), "{}\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 1);
}

TEST_F(AtomicWrite, UnwritableFolderThrowsNamingTheFile) {
  const std::string report = (root_ / "missing" / "run.json").string();
  try {
    writeFileAtomically(report, "{}");
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(report), std::string::npos);
  }
  // A failed write must neither create the missing folder nor leave a temporary file in the root.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 0);
}

struct TextCase {
  const char* name;
  std::string text;
  std::string written;  // as it appears in the report, quotes included
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ReportText : public testing::TestWithParam<TextCase> {};

TEST_P(ReportText, WritesEveryTextSoThatItsBytesComeBack) {
  const nlohmann::ordered_json report = {{"folder", GetParam().text}};
  EXPECT_EQ(reportText(report),
            "{\n  \"folder\": " + GetParam().written + "\n}\n");
}

// The literal "/data/C\xff" is split before "1" because a hex escape takes every hex digit that
// follows. A malformed sequence is escaped byte by byte: the three bytes of the encoded surrogate
// give three escapes.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReportText,
    testing::Values(TextCase{"ascii", "/data/C12", "\"/data/C12\""},
                    TextCase{"utf8_as_it_is", "/data/Kern \xc3\xa4\xe2\x82\xac",
                             "\"/data/Kern \xc3\xa4\xe2\x82\xac\""},
                    TextCase{"latin1_byte",
                             "/data/C\xff"
                             "1",
                             "\"/data/C\\udcff1\""},
                    TextCase{"escapes_beside_a_stray_byte", "a\"\\\n\x01\x80",
                             "\"a\\\"\\\\\\n\\u0001\\udc80\""},
                    TextCase{"sequence_cut_short", "\xc3", "\"\\udcc3\""},
                    TextCase{"encoded_surrogate", "\xed\xa0\x80",
                             "\"\\udced\\udca0\\udc80\""},
                    TextCase{"overlong_slash", "\xc0\xaf",
                             "\"\\udcc0\\udcaf\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the path where nothing is set aside, with texts nested in arrays and a number among them.
TEST(ReportText, IsTheLibrarysTextWhenEveryTextIsUtf8) {
  const nlohmann::ordered_json report = {
      {"folders",
       {{{"folder", "C1"}, {"images", {"C1/a.jpg", "C1/\xc3\xa4.jpg"}}}}},
      {"exit_status", 0}};
  EXPECT_EQ(reportText(report), report.dump(2) + "\n");
}

}  // namespace
}  // namespace pellmora
