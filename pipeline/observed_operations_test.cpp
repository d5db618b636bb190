#include "pipeline/observed_operations.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellmora {
namespace {

TEST(ObservedOperations, TellBeginAndOutcomeAroundEveryStage) {
  std::vector<std::string> events;
  const StageEvents sink{
      [&](Stage stage, const std::string& folder) {
        events.push_back("began " + stageName(stage) + " " + folder);
      },
      [&](Stage stage, const std::string& folder, const StageOutcome& outcome) {
        events.push_back("ended " + stageName(stage) + " " + folder + " " +
                         std::to_string(static_cast<int>(outcome.status)) +
                         " " + outcome.message);
      }};
  std::vector<std::string> passed;
  const StageOperations operations{
      [&](const std::string& folder) {
        events.push_back("scan " + folder);
        return StageOutcome::succeeded();
      },
      [&](const std::string& folder, const PassOn& passOn) {
        passOn(folder);
        return StageOutcome::succeeded(true);
      },
      [&](const std::string& folder, const PassOn&) -> StageOutcome {
        throw std::runtime_error("cannot list " + folder);
      },
      [&](const std::string&) { return StageOutcome::skipped("off"); }};
  const StageOperations observed = observedOperations(operations, sink);

  EXPECT_EQ(observed.scan("/a").status, StageOutcome::Status::Succeeded);
  EXPECT_TRUE(
      observed
          .stack("/b",
                 [&](const std::string& folder) { passed.push_back(folder); })
          .passedOn);
  const StageOutcome thrown = observed.stitch("/c", [](const std::string&) {});
  EXPECT_EQ(thrown.status, StageOutcome::Status::Failed);
  EXPECT_EQ(thrown.message, "cannot list /c");
  EXPECT_EQ(observed.archive("/d").message, "off");

  EXPECT_EQ(passed, std::vector<std::string>{"/b"});
  EXPECT_EQ(events, (std::vector<std::string>{
                        "began Scan /a", "scan /a", "ended Scan /a 0 ",
                        "began Stack /b", "ended Stack /b 0 ",
                        "began Stitch /c", "ended Stitch /c 2 cannot list /c",
                        "began Archive /d", "ended Archive /d 1 off"}));
}

}  // namespace
}  // namespace pellmora
