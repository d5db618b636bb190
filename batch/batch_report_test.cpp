#include "batch/batch_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

class AtomicWrite : public testing::Test {
 protected:
  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TemporaryFolder folder_;
  const fs::path root_ = folder_.path();
};

TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNothingBeside) {
  const fs::path report = root_ / "run.json";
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
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 0);
}

}  // namespace
}  // namespace pellmora
