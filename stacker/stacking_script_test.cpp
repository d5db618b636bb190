/*
 * Tests the stack script reader against the sample template of the stack stage, against hand-made
 * scripts and against faulty ones. Most cases build their text with script(), which puts a task
 * fragment into a complete frame, so that a case shows just the part it varies; cases that break
 * the frame itself spell it out. One parameterized table covers the optional settings, the other
 * the refusals, where the message must name both file and fault. The remaining tests cover a
 * missing file and the naming of results.
 */
#include "stacker/stacking_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stages/stack/stack_script.h"
#include "stages/stack/template_substitution.h"
#include "stages/stack/test_files.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

using ::testing::HasSubstr;

// The default gives one valid source, so a case about the task need not mention sources; an empty
// string gives an empty <Sources> element.
std::string script(const std::string& task,
                   const std::string& sources = "<Source value=\"/c/S1\"/>") {
  return "<?xml version=\"1.0\"?>\n<StackingBatch version=\"1\"><Batch>"
         "<Sources>" +
         sources + "</Sources><Tasks><Task method=\"DepthMap\">" + task +
         "</Task></Tasks></Batch></StackingBatch>";
}

// The two elements a task cannot do without. Cases append optional elements to it, so a refusal
// comes from what they add and not from a missing output.
const std::string kOutput =
    "<OutputFolder value=\"/c/\"/><OutputName value=\"{source folder "
    "name}.jpg\"/>";

TEST(StackingScript, ReadsTheScriptThatTheShippedTemplateGives) {
  const TemporaryFolder folder;
  // The ampersand must be escaped in XML. The paths below match only if the substitution escapes
  // it and the parser turns it back.
  const std::string core = folder / "C&1";
  const std::string text = substituteTemplate(
      readFile(PELLMORA_SAMPLE_TEMPLATE),
      placeholderValues(core, {"S0001", "S0002"}), PELLMORA_SAMPLE_TEMPLATE);
  // The second argument just names the script in messages; no file of that name is opened.
  const StackingScript read = parseStackingScript(text, "stack.xml");
  EXPECT_EQ(read.sources,
            (std::vector<std::string>{core + "/S0001", core + "/S0002"}));
  EXPECT_EQ(read.outputFolder, core + "/");
  EXPECT_EQ(outputFileName(read.outputName, "S0002"), "S0002.jpg");
  EXPECT_EQ(read.quality, 95);
  EXPECT_TRUE(read.alignment.shift);
  EXPECT_FALSE(read.alignment.rotate);
  EXPECT_TRUE(read.alignment.scale);
}

TEST(StackingScript, ReadsAScriptWithoutSources) {
  // An empty list of sources is a valid script, while a missing <Sources> element is refused in
  // the table further down.
  const StackingScript read = parseStackingScript(script(kOutput, ""), "s");
  EXPECT_TRUE(read.sources.empty());
}

// The task text is appended to kOutput; quality and alignment are the complete expected settings,
// including those the text leaves alone.
struct SettingsCase {
  std::string name;
  std::string task;
  int quality;
  AlignmentSwitches alignment;
  // Without this, GoogleTest would print the struct's raw bytes as the parameter.
  friend void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
  }
};

class StackingScriptSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(StackingScriptSettings, AreReadAsWritten) {
  const StackingScript read =
      parseStackingScript(script(kOutput + GetParam().task), "s");
  // The switches are compared one by one because AlignmentSwitches has no equality operator; it
  // also shows which one differs.
  EXPECT_EQ(read.quality, GetParam().quality);
  EXPECT_EQ(read.alignment.shift, GetParam().alignment.shift);
  EXPECT_EQ(read.alignment.rotate, GetParam().alignment.rotate);
  EXPECT_EQ(read.alignment.scale, GetParam().alignment.scale);
}

// The names become part of the test names, so they must be unique and hold letters, digits or
// underscores only. "Defaults" adds no element at all; "MissingSwitchKeepsItsDefault" turns scale
// off and expects shift to stay on and rotate to stay off.
INSTANTIATE_TEST_SUITE_P(
    Cases, StackingScriptSettings,
    ::testing::Values(
        SettingsCase{"Defaults", "", 95, {true, false, true}},
        SettingsCase{"Quality",
                     "<OutputFormat value=\"jpg\" quality=\"80\"/>",
                     80,
                     {true, false, true}},
        SettingsCase{"NoAlignment",
                     "<Alignment shift=\"false\" rotate=\"false\" "
                     "scale=\"false\"/>",
                     95,
                     {false, false, false}},
        SettingsCase{
            "RotationOnly",
            "<Alignment shift=\"false\" rotate=\"true\" scale=\"false\"/>",
            95,
            {false, true, false}},
        SettingsCase{"MissingSwitchKeepsItsDefault",
                     "<Alignment scale=\"false\"/>",
                     95,
                     {true, false, false}}),
    [](const auto& info) { return info.param.name; });

// The message is a part of the expected error text, not the whole of it.
struct BadScriptCase {
  std::string name;
  std::string text;
  std::string message;
  friend void PrintTo(const BadScriptCase& c, std::ostream* os) {
    *os << c.name;
  }
};

class BadStackingScript : public ::testing::TestWithParam<BadScriptCase> {};

TEST_P(BadStackingScript, IsRefusedNamingTheFileAndTheFault) {
  try {
    parseStackingScript(GetParam().text, "/c/stack.xml");
    // Reached when the script was accepted. An exception of another type is not caught here and
    // fails the test by itself.
    FAIL() << "accepted";
  } catch (const ScriptError& error) {
    EXPECT_THAT(error.what(), HasSubstr("/c/stack.xml"));
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
  }
}

// Each text is correct up to the fault it is meant for, since parsing stops at the first one.
// "NoSources" therefore has a <Task>, which is looked up before the sources, and
// "OutputNameWithFolder" uses the known field, so that it gets past the check for other fields.
// "CutShort" keeps 90 characters, which end inside the closing tag of <Sources>. The bad qualities
// differ in kind: 101 is a number out of range, "9x" a number with something behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadStackingScript,
    ::testing::Values(
        BadScriptCase{"Empty", "", "not well-formed XML"},
        BadScriptCase{"NotXml", "ZereneStacker batch\n", "not well-formed XML"},
        BadScriptCase{"CutShort", script(kOutput).substr(0, 90),
                      "not well-formed XML"},
        BadScriptCase{"OtherTopElement", "<ZereneBatch><Batch/></ZereneBatch>",
                      "<ZereneBatch>, not <StackingBatch>"},
        BadScriptCase{
            "NoTasks",
            "<StackingBatch><Batch><Sources/></Batch></StackingBatch>",
            "no <Tasks>"},
        BadScriptCase{"NoSources",
                      "<StackingBatch><Batch><Tasks><Task/></Tasks></Batch>"
                      "</StackingBatch>",
                      "no <Sources>"},
        BadScriptCase{"TwoTasks",
                      "<StackingBatch><Batch><Sources/><Tasks><Task/><Task/>"
                      "</Tasks></Batch></StackingBatch>",
                      "more than one <Task>"},
        BadScriptCase{"NoOutputFolder", script("<OutputName value=\"x.jpg\"/>"),
                      "no <OutputFolder>"},
        BadScriptCase{"EmptyOutputFolder",
                      script("<OutputFolder value=\"\"/><OutputName "
                             "value=\"x.jpg\"/>"),
                      "<OutputFolder> has no value"},
        BadScriptCase{"EmptySource", script(kOutput, "<Source value=\"\"/>"),
                      "a <Source> has no value"},
        BadScriptCase{"OutputNameWithFolder",
                      script("<OutputFolder value=\"/c/\"/><OutputName "
                             "value=\"../{source folder name}.jpg\"/>"),
                      "not a plain file name"},
        BadScriptCase{"UnknownField",
                      script("<OutputFolder value=\"/c/\"/><OutputName "
                             "value=\"{date}.jpg\"/>"),
                      "a field other than {source folder name}"},
        BadScriptCase{"OtherFormat",
                      script(kOutput + "<OutputFormat value=\"tif\"/>"),
                      "output format \"tif\" is not jpg"},
        BadScriptCase{
            "QualityTooHigh",
            script(kOutput + "<OutputFormat value=\"jpg\" quality=\"101\"/>"),
            "quality \"101\""},
        BadScriptCase{
            "QualityNotANumber",
            script(kOutput + "<OutputFormat value=\"jpg\" quality=\"9x\"/>"),
            "quality \"9x\""},
        BadScriptCase{"SwitchNotABoolean",
                      script(kOutput + "<Alignment shift=\"yes\"/>"),
                      "shift=\"yes\"> is neither true nor false"}),
    [](const auto& info) { return info.param.name; });

TEST(StackingScript, AMissingFileIsAScriptError) {
  const TemporaryFolder folder;
  // Nothing creates none.xml, so opening it fails; the reader must report that with the same
  // exception type as bad content.
  EXPECT_THROW(readStackingScript(folder / "none.xml"), ScriptError);
}

// The field occurs twice to show that the search goes on after the first replacement, and the
// braces in the folder name must come through untouched.
TEST(StackingScriptOutputName, ReplacesEveryField) {
  EXPECT_EQ(
      outputFileName("{source folder name}_{source folder name}.jpg", "S{1}"),
      "S{1}_S{1}.jpg");
}

}  // namespace
}  // namespace pellmora
