#include "stages/stack/template_substitution.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "common/platform/run_program.h"
#include "stages/stack/test_files.h"

namespace pellmora {
namespace {

const std::map<std::string, std::string> kValues = {
    {"batchLength", "2"},
    {"sourceFiles", "<Source value=\"/c/$s1\"/>\n<Source value=\"/c/s2\"/>\n"},
    {"outputPath", "/c/$batchLength &amp; ${x}/"}};

struct SubstitutionCase {
  const char* label;
  std::string text;
  std::string expected;
  friend void PrintTo(const SubstitutionCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class Substitution : public testing::TestWithParam<SubstitutionCase> {};

TEST_P(Substitution, GivesTheStackScript) {
  EXPECT_EQ(substituteTemplate(GetParam().text, kValues, "t.xml"),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Substitution,
    testing::Values(
        SubstitutionCase{"NoDollarSign", "<a>\n  {b} 100%\n</a>\n",
                         "<a>\n  {b} 100%\n</a>\n"},
        SubstitutionCase{"Empty", "", ""},
        SubstitutionCase{"DoubleDollar", "$$ $$$$ $$batchLength",
                         "$ $$ $batchLength"},
        SubstitutionCase{"BracedThenLetters", "${batchLength}s", "2s"},
        SubstitutionCase{"NameEndsAtNonIdentifier", "$batchLength-$batchLength",
                         "2-2"},
        SubstitutionCase{"ValuesNotSearchedAgain", "$outputPath|$sourceFiles",
                         "/c/$batchLength &amp; ${x}/|"
                         "<Source value=\"/c/$s1\"/>\n"
                         "<Source value=\"/c/s2\"/>\n"},
        SubstitutionCase{"AtStartAndEnd", "$batchLength", "2"}),
    [](const auto& info) { return info.param.label; });

struct FaultCase {
  const char* label;
  std::string text;
  int line;
  int column;
  std::string placeholder;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }
};

class SubstitutionFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SubstitutionFault, NamesTheFileAndTheDollarSign) {
  const FaultCase& fault = GetParam();
  try {
    substituteTemplate(fault.text, kValues, "/etc/stack template.xml");
    FAIL() << "expected a TemplateError";
  } catch (const TemplateError& error) {
    EXPECT_EQ(error.line, fault.line);
    EXPECT_EQ(error.column, fault.column);
    EXPECT_EQ(error.placeholder, fault.placeholder);
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("/etc/stack template.xml: line " +
                                    std::to_string(fault.line) + ", column " +
                                    std::to_string(fault.column) + ": "))
        << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubstitutionFault,
    testing::Values(
        FaultCase{"LongerName", "n=$batchLengths", 1, 3, "batchLengths"},
        FaultCase{"CaseCounts", "$BatchLength", 1, 1, "BatchLength"},
        FaultCase{"UnknownBraced", "a\nb ${other}", 2, 3, "other"},
        FaultCase{"DollarAtEnd", "<a>\n</a>$", 2, 5, ""},
        FaultCase{"DollarThenDigit", "$1", 1, 1, ""},
        FaultCase{"DollarThenBlank", "costs $ 5", 1, 7, ""},
        FaultCase{"UnclosedBrace", "${batchLength", 1, 1, ""},
        FaultCase{"EmptyBraces", "${}", 1, 1, ""},
        FaultCase{"BlankInBraces", "${ batchLength}", 1, 1, ""},
        FaultCase{"ColumnInCharacters", "\xc3\xa9\xc3\xa9$", 1, 3, ""},
        FaultCase{"FirstFaultWins", "$$ $nope $", 1, 4, "nope"}),
    [](const auto& info) { return info.param.label; });

// Random templates and values built from pieces that exercise every rule.
nlohmann::json generatedCases(int count) {
  static const std::vector<std::string> pieces = {
      "$",           "$$",         "{",
      "}",           "${",         "batchLength",
      "sourceFiles", "outputPath", "BatchLength",
      "output",      "_",          "s",
      "9",           " ",          "\n",
      "\xc3\xa9",    "&amp;",      "<Source value=\"",
      "\"/>",        "x_1"};
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 10);
  const auto text = [&] {
    std::string result;
    for (int n = length(random); n > 0; --n) result += pieces[piece(random)];
    return result;
  };
  nlohmann::json cases = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    cases.push_back({{"template", text()},
                     {"values",
                      {{"batchLength", text()},
                       {"sourceFiles", text()},
                       {"outputPath", text()}}}});
  }
  return cases;
}

nlohmann::json substitutedHere(const nlohmann::json& testCase) {
  try {
    return {{"text",
             substituteTemplate(
                 testCase["template"].get<std::string>(),
                 testCase["values"].get<std::map<std::string, std::string>>(),
                 "t")}};
  } catch (const TemplateError& error) {
    if (!error.placeholder.empty()) return {{"unknown", error.placeholder}};
    return {{"invalid", {error.line, error.column}}};
  }
}

TEST(SubstitutionOracle, AgreesWithPythonStringTemplate) {
  const TemporaryFolder folder;
  const nlohmann::json cases = generatedCases(3000);
  writeFile(folder / "cases.json", cases.dump());
  platform::runProgram({"/usr/bin/python3", PELLMORA_TEMPLATE_ORACLE,
              folder / "cases.json", folder / "results.json"});
  const nlohmann::json expected =
      nlohmann::json::parse(readFile(folder / "results.json"));
  ASSERT_EQ(expected.size(), cases.size());
  int failures = 0;
  for (std::size_t i = 0; i < cases.size() && failures < 5; ++i) {
    const nlohmann::json actual = substitutedHere(cases[i]);
    if (actual != expected[i]) {
      ++failures;
      ADD_FAILURE() << "case " << cases[i].dump()
                    << "\n  here:   " << actual.dump()
                    << "\n  python: " << expected[i].dump();
    }
  }
}

}  // namespace
}  // namespace pellmora
