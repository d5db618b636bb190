#include "batch/batch_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pellmora {
namespace {

class AtomicWrite : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pellmora_report_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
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
