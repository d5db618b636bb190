#include "stages/stack/launch_command.h"

#include <gtest/gtest.h>

namespace pellmora {
namespace {

TEST(LaunchCommand, InstallFolderEndsInOneSlash) {
  EXPECT_EQ(installFolder(""), "/");
  EXPECT_EQ(installFolder("/opt/stacker"), "/opt/stacker/");
  EXPECT_EQ(installFolder("/opt/stacker/"), "/opt/stacker/");
  // Only a forward slash counts as the ending: the backslash is kept and a slash is added after
  // it.
  EXPECT_EQ(installFolder("C:\\Stacker\\"), "C:\\Stacker\\/");
}

TEST(LaunchCommand, ReplacesInstallFirstThenScriptEverywhere) {
  EXPECT_EQ(replaceMarkers("run", "/i/", "/c/stack.xml"), "run");
  EXPECT_EQ(replaceMarkers("{{Install}}x {{script}}{{script}}", "/i/",
                           "/c/stack.xml"),
            "/i/x /c/stack.xml/c/stack.xml");
  // A script path is inserted as it is, even when it holds a marker.
  EXPECT_EQ(replaceMarkers("{{script}}", "/i/", "/c/{{Install}}/stack.xml"),
            "/c/{{Install}}/stack.xml");
}

}  // namespace
}  // namespace pellmora
