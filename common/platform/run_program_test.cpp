// A program started by a process that then ends at once, as the window ends
// when it closes: the program runs on, unless that process asked for its
// programs to end with it, as the batch runner does.
#include "common/platform/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "common/platform/process.h"
#include "testing/temporary_folder.h"

namespace pellmora::platform {
namespace {

// Whether `process` has ended within half a minute.
bool endsSoon(long process) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (processRuns(process)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct StarterCase {
  const char* label;
  bool endsWithStarter;  // the starter called endProgramsWithThisProcess
};

void PrintTo(const StarterCase& c, std::ostream* out) { *out << c.label; }

class ProgramOfAStarterThatEnded : public testing::TestWithParam<StarterCase> {
};

TEST_P(ProgramOfAStarterThatEnded, RunsOnUnlessItWasToEndWithIt) {
  const TemporaryFolder folder;
  const std::string lingering = folder / "lingering";
  std::vector<std::string> starter = {PELLMORA_TEST_STACKER,
                                      "--leave-lingering", lingering};
  if (GetParam().endsWithStarter) starter.push_back("--tied");
  runProgram(starter);
  long program = 0;
  std::ifstream(pathFromUtf8(lingering)) >> program;
  ASSERT_GT(program, 0) << "the starter never started the program";
  if (GetParam().endsWithStarter) {
    EXPECT_TRUE(endsSoon(program)) << "it ran on";
  } else {
    EXPECT_TRUE(processRuns(program)) << "it ended with its starter";
  }
  std::filesystem::remove(pathFromUtf8(lingering));
  EXPECT_TRUE(endsSoon(program));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramOfAStarterThatEnded,
                         testing::Values(StarterCase{"AsTheWindow", false},
                                         StarterCase{"AsTheBatchRunner", true}),
                         [](const auto& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace pellmora::platform
