/*
 * Runs substituteTemplate over two tables, one of texts that must give an exact result and one of
 * texts that must throw. Both use the same placeholder values, so a name counts as unknown when
 * kValues lacks it. The fault table also pins down the position that the error reports.
 */
#include "stages/stack/template_substitution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pellmora {
namespace {

// Two of the values hold dollar signs themselves, "$s1" and "${x}" among them. A second pass over
// inserted text would replace "$batchLength" or throw on the unknown names.
const std::map<std::string, std::string> kValues = {
    {"batchLength", "2"},
    {"sourceFiles", "<Source value=\"/c/$s1\"/>\n<Source value=\"/c/s2\"/>\n"},
    {"outputPath", "/c/$batchLength &amp; ${x}/"}};

struct SubstitutionCase {
  const char* label;
  std::string text;
  std::string expected;
  // Makes a failing case print its label instead of the bytes of the struct.
  friend void PrintTo(const SubstitutionCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class Substitution : public testing::TestWithParam<SubstitutionCase> {};

TEST_P(Substitution, GivesTheStackScript) {
  EXPECT_EQ(substituteTemplate(GetParam().text, kValues, "t.xml"),
            GetParam().expected);
}

// Dollar signs pair up from the left, so "$$batchLength" gives a plain "$batchLength" and not
// "$2". The hyphen in "$batchLength-$batchLength" ends the first name, while "${batchLength}s"
// needs its braces, since "s" could belong to a name.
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
    // Reached only when nothing was thrown; another exception type passes the handler below and
    // fails the test as uncaught.
    FAIL() << "expected a TemplateError";
  } catch (const TemplateError& error) {
    EXPECT_EQ(error.line, fault.line);
    EXPECT_EQ(error.column, fault.column);
    EXPECT_EQ(error.placeholder, fault.placeholder);
    const std::string message = error.what();
    // Only the start of the message is fixed; what follows the colon may be worded freely.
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

}  // namespace
}  // namespace pellmora
