/*
 * Runs parseBatchOptions over two tables of command lines. The first lists accepted ones with the
 * BatchOptions they should give, built up by the small helpers folders, with and
 * withScaleAndReport; the second lists refused ones with the exact message of the UsageError. The
 * label of a case becomes part of its test name.
 */
#include "batch/batch_options.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

// An accepted command line and the options it must produce.
struct ParseCase {
  const char* label;
  std::vector<std::string> arguments;
  BatchOptions expected;
  // GoogleTest finds this through argument-dependent lookup and prints the label in place of the
  // raw bytes of the case.
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }
};

BatchOptions folders(std::vector<std::string> coreFolders) {
  BatchOptions options;
  options.coreFolders = std::move(coreFolders);
  return options;
}

// Takes and returns the options by value, so calls can be nested to switch on several flags: the
// inner call's result is the outer call's starting point.
BatchOptions with(BatchOptions options, bool BatchOptions::*flag) {
  options.*flag = true;
  return options;
}

// Sets both paths in one step; a case that needs one of them passes "" for the other, which is the
// field's default.
BatchOptions withScaleAndReport(BatchOptions options, std::string scale,
                                std::string report) {
  options.scalePath = std::move(scale);
  options.reportPath = std::move(report);
  return options;
}

class ParseBatchOptions : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseBatchOptions, ReadsTheCommandLine) {
  const BatchOptions got = parseBatchOptions(GetParam().arguments);
  const BatchOptions& want = GetParam().expected;
  // BatchOptions has no operator==, so the fields are compared one by one. EXPECT_EQ carries on
  // after a mismatch, so a single run shows each compared field that differs.
  EXPECT_EQ(got.help, want.help);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.check, want.check);
  EXPECT_EQ(got.scan, want.scan);
  EXPECT_EQ(got.stack, want.stack);
  EXPECT_EQ(got.archive, want.archive);
  EXPECT_EQ(got.mask, want.mask);
  EXPECT_EQ(got.vertical, want.vertical);
  EXPECT_EQ(got.accurate, want.accurate);
  EXPECT_EQ(got.scalePath, want.scalePath);
  EXPECT_EQ(got.reportPath, want.reportPath);
  EXPECT_EQ(got.coreFolders, want.coreFolders);
}

// The labels end up in test names, so they must be unique within the table and hold only letters,
// digits or underscores. In DoubleDashEndsOptions, "--mask" after "--" has to come back as a
// folder with the mask flag still off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBatchOptions,
    testing::Values(
        ParseCase{"FoldersInOrderWithRepeats",
                  {"b", "a", "b"},
                  folders({"b", "a", "b"})},
        ParseCase{
            "OptionsAnywhere",
            {"C1", "--mask", "C2", "--vertical", "--stack", "--archive"},
            with(with(with(with(folders({"C1", "C2"}), &BatchOptions::mask),
                           &BatchOptions::vertical),
                      &BatchOptions::stack),
                 &BatchOptions::archive)},
        ParseCase{"AccuratePlacement",
                  {"--accurate", "C1"},
                  with(folders({"C1"}), &BatchOptions::accurate)},
        ParseCase{"ScanWithReport",
                  {"--scan", "--report", "r.json", "C1"},
                  withScaleAndReport(with(folders({"C1"}), &BatchOptions::scan),
                                     "", "r.json")},
        ParseCase{"ValuesSeparateOrJoined",
                  {"--scale", "s.png", "--report=r.json", "C1"},
                  withScaleAndReport(folders({"C1"}), "s.png", "r.json")},
        ParseCase{"DoubleDashEndsOptions",
                  {"--", "--mask", "-"},
                  folders({"--mask", "-"})},
        ParseCase{"HelpNeedsNoFolder",
                  {"--help"},
                  with(BatchOptions{}, &BatchOptions::help)},
        ParseCase{"VersionNeedsNoFolder",
                  {"--version"},
                  with(BatchOptions{}, &BatchOptions::version)},
        ParseCase{"CheckGoesWithEveryOption",
                  {"--check", "--stack", "--archive", "C1"},
                  with(with(with(folders({"C1"}), &BatchOptions::check),
                            &BatchOptions::stack),
                       &BatchOptions::archive)},
        ParseCase{"CheckGoesWithTheScan",
                  {"--scan", "--check", "C1"},
                  with(with(folders({"C1"}), &BatchOptions::scan),
                       &BatchOptions::check)}),
    [](const auto& info) { return info.param.label; });

// A command line that must be refused, with the whole text of the expected message.
struct RefusedCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string reason;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class RefusedBatchOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBatchOptions, ThrowsUsageErrorSayingWhy) {
  try {
    parseBatchOptions(GetParam().arguments);
    // Reached when the parser accepts the arguments. An exception of another type passes the
    // handler below, and GoogleTest reports it as a failure.
    FAIL() << "expected a UsageError";
  } catch (const UsageError& error) {
    // Compares the complete message, so rewording one in the parser means changing this table too.
    EXPECT_EQ(std::string(error.what()), GetParam().reason);
  }
}

// MissingValue ends the arguments right after "--scale", so there is nothing left to take. In
// EmptyValue the equals sign already settles the value as empty, and the following "C1" must not
// be used in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBatchOptions,
    testing::Values(
        RefusedCase{"NoFolder", {"--mask"}, "no core folder given"},
        RefusedCase{"ScanIsNeverAccurate",
                    {"--scan", "--accurate", "C1"},
                    "--scan cannot be combined with --accurate"},
        RefusedCase{"CheckNeedsAFolder", {"--check"}, "no core folder given"},
        RefusedCase{
            "UnknownOption", {"--masks", "C1"}, "unknown option --masks"},
        RefusedCase{"ShortOption", {"-m", "C1"}, "unknown option -m"},
        RefusedCase{
            "MissingValue", {"C1", "--scale"}, "--scale needs a file name"},
        RefusedCase{
            "EmptyValue", {"--report=", "C1"}, "--report needs a file name"},
        RefusedCase{
            "FlagWithValue", {"--mask=yes", "C1"}, "--mask takes no value"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
