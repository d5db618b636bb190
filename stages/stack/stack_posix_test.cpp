// A link, which Windows makes only with a privilege.
#include "stages/stack/stack.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/stage_settings.h"
#include "stages/stack/test_files.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

TEST(StackScript, ALinkPlantedAsTheScriptIsReplacedNotWrittenThrough) {
  const TemporaryFolder folder;
  const std::string core = folder / "core";
  fs::create_directories(core + "/s1");
  const std::string outside = folder / "outside.txt";
  writeFile(outside, "precious");
  // The link stands at the very path stack() writes its script to, so a write that followed it
  // would overwrite outside.txt.
  fs::create_symlink(outside, core + "/stack.xml");
  writeFile(folder / "template.xml",
            "<Batch n=\"${batchLength}\" out=\"$outputPath\">\n"
            "$sourceFiles</Batch>\n");
  stack(core,
        stackSettingsFrom(Configuration::parse(
            "[Zerene]\nTemplateFile = " + (folder / "template.xml") +
                "\nLaunchPath = \"" PELLMORA_TEST_STACKER "\"\n",
            "config.ini")),
        [](const std::string&) {});
  EXPECT_EQ(readFile(outside), "precious");
  // The untouched outside file alone would also fit a script that was never written; this check
  // and the next show that a file of its own took the link's place.
  EXPECT_FALSE(fs::is_symlink(core + "/stack.xml"));
  // One subfolder gives n="1", and its source line brings its own line end, which is why the
  // template has none after $sourceFiles.
  EXPECT_EQ(readFile(core + "/stack.xml"), "<Batch n=\"1\" out=\"" + core +
                                               "/\">\n<Source value=\"" + core +
                                               "/s1\"/>\n</Batch>\n");
}

}  // namespace
}  // namespace pellmora
