/*
 * Lets the host's Python open a file by the name that hostPath gives and compares what it prints
 * with what was written.
 */
#include "testing/host_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/path_text.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

TEST(HostPath, NamesTheFileForTheHostsPrograms) {
  const TemporaryFolder folder;
  // Spaces and letters outside ASCII must both survive the way through the command line.
  const std::string file = folder / "Kern \xc3\x98-12 d\xc3\xa9j\xc3\xa0 vu.txt";
  std::ofstream(pathFromUtf8(file), std::ios::binary) << "read by the host";
  const ProcessResult read = runProcess(
      {"/usr/bin/python3", "-c",
       "import sys; sys.stdout.write(open(sys.argv[1]).read())",
       hostPath(pathFromUtf8(file))});
  // The output includes standard error, so a failure shows Python's own message.
  EXPECT_EQ(read.status, 0) << read.output;
  EXPECT_EQ(read.output, "read by the host");
}

}  // namespace
}  // namespace pellmora
