#include "pipeline/run_tally.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pellmora {
namespace {

using namespace std::chrono_literals;

const RunTally::Time kStart{};

StitchSummary summary(CoreVerdict verdict, std::string reason = {}) {
  StitchSummary stitch;
  stitch.verdict = verdict;
  stitch.reason = std::move(reason);
  return stitch;
}

// One core through the stitch stage: it began, reported `summary` and
// ended, passing on to the archive stage when `archive`.
void stitch(RunTally& tally, const std::string& folder, StitchSummary done,
            bool archive, RunTally::Time now) {
  tally.began(Stage::Stitch, folder);
  tally.stitched(folder, std::move(done));
  tally.ended(Stage::Stitch, folder, StageOutcome::succeeded(archive), now);
}

TEST(RunTally, SaysWhatRunsNowAndSummarisesWhenAllIsDone) {
  RunTally tally(true);
  EXPECT_EQ(tally.status(), "");
  tally.queued({"/cores/A1", "/cores/A2", "/cores/A3", "/cores/A4"},
               Stage::Stack, kStart);
  EXPECT_TRUE(tally.busy());
  EXPECT_EQ(tally.status(), "4 waiting");
  EXPECT_EQ(tally.outcome("/cores/A1"), "waiting");

  tally.began(Stage::Stack, "/cores/A1");
  tally.progressed(Stage::Stack, "/cores/A1", {4, 20, ""});
  EXPECT_EQ(tally.status(), "Stacking A1: position 4 of 20 · 3 waiting");
  EXPECT_EQ(tally.outcome("/cores/A1"), "stacking: position 4 of 20");
  tally.ended(Stage::Stack, "/cores/A1", StageOutcome::succeeded(true),
              kStart + 1s);
  tally.began(Stage::Stitch, "/cores/A1");
  tally.began(Stage::Stack, "/cores/A2");
  tally.progressed(Stage::Stitch, "/cores/A1",
                   {7, 19, "pair 6 failed: too few matches"});
  EXPECT_EQ(tally.status(),
            "Stacking A2 · Stitching A1: pair 7 of 19 (pair 6 failed: too few "
            "matches) · 2 waiting");
  tally.stitched("/cores/A1", summary(CoreVerdict::Stitched));
  tally.ended(Stage::Stitch, "/cores/A1", StageOutcome::succeeded(true),
              kStart + 2s);
  tally.began(Stage::Archive, "/cores/A1");
  EXPECT_EQ(tally.outcome("/cores/A1"), "archiving");
  tally.ended(Stage::Archive, "/cores/A1", StageOutcome::succeeded(),
              kStart + 3s);
  EXPECT_EQ(tally.outcome("/cores/A1"), "✓ stitched; archived");

  tally.ended(Stage::Stack, "/cores/A2", StageOutcome::succeeded(true),
              kStart + 3s);
  stitch(tally, "/cores/A2", summary(CoreVerdict::Suspect, "pair 2 of 5"),
         false, kStart + 4s);
  tally.began(Stage::Stack, "/cores/A3");
  tally.ended(Stage::Stack, "/cores/A3",
              StageOutcome::failed("cannot read the template t.xml"),
              kStart + 5s);
  EXPECT_EQ(tally.outcome("/cores/A3"),
            "Stack failed: cannot read the template t.xml");
  tally.began(Stage::Stack, "/cores/A4");
  EXPECT_TRUE(tally.busy());
  tally.ended(Stage::Stack, "/cores/A4",
              {StageOutcome::Status::Skipped, "no stack folders", true},
              kStart + 6s);
  stitch(tally, "/cores/A4",
         summary(CoreVerdict::NothingToDo, "this folder holds core folders"),
         false, kStart + 75s);

  EXPECT_FALSE(tally.busy());
  EXPECT_EQ(tally.status(),
            "Done: 4 cores — 1 stitched, 1 suspect, 1 failed, 1 nothing to "
            "do; 1 archived (1 min 15 s). Failed: A3. Suspect: A2 "
            "(double-click a core to open its QC picture)");
  EXPECT_EQ(tally.outcome("/cores/A4"),
            "nothing to do: this folder holds core folders");

  // The next run is counted on its own; the earlier outcomes stay.
  tally.queued({"/cores/A3"}, Stage::Scan, kStart + 100s);
  EXPECT_EQ(tally.status(), "1 waiting");
  tally.began(Stage::Scan, "/cores/A3");
  EXPECT_EQ(tally.status(), "Scanning A3");
  tally.scanned("/cores/A3", {{"Empty Folder: /cores/A3/"}});
  tally.ended(Stage::Scan, "/cores/A3", StageOutcome::succeeded(),
              kStart + 102s);
  EXPECT_EQ(tally.status(), "Done: 1 core scanned — 1 with problems (2 s)");
  EXPECT_EQ(tally.outcome("/cores/A3"),
            "Stack failed: cannot read the template t.xml; scan: 1 problem");
}

struct OutcomeCase {
  const char* label;
  std::function<void(RunTally&, const std::string& folder)> events;
  std::string outcome;
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class OutcomeOfOneCore : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeOfOneCore, ReadsAsTheListShowsIt) {
  RunTally tally;
  const std::string folder = "/cores/C1";
  GetParam().events(tally, folder);
  EXPECT_EQ(tally.outcome(folder), GetParam().outcome);
  EXPECT_EQ(tally.outcome("/cores/other"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeOfOneCore,
    testing::Values(
        OutcomeCase{"Stitched",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Stitch, kStart);
                      stitch(t, f, summary(CoreVerdict::Stitched), false,
                             kStart);
                    },
                    "✓ stitched"},
        OutcomeCase{"FailedPair",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Stitch, kStart);
                      stitch(t, f,
                             summary(CoreVerdict::Failed,
                                     "pair 1 of 2 failed: cannot read a.jpg"),
                             false, kStart);
                    },
                    "failed: pair 1 of 2 failed: cannot read a.jpg"},
        OutcomeCase{"StitchStageThrew",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Stitch, kStart);
                      t.began(Stage::Stitch, f);
                      t.ended(Stage::Stitch, f,
                              StageOutcome::failed("cannot list folder"),
                              kStart);
                    },
                    "Stitch failed: cannot list folder"},
        OutcomeCase{"ArchiveFailed",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Stitch, kStart);
                      stitch(t, f, summary(CoreVerdict::Stitched), true,
                             kStart);
                      t.began(Stage::Archive, f);
                      t.ended(Stage::Archive, f,
                              StageOutcome::failed("disk full"), kStart);
                    },
                    "✓ stitched; archive failed: disk full"},
        OutcomeCase{"CleanScan",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Scan, kStart);
                      t.began(Stage::Scan, f);
                      t.scanned(f, {});
                      t.ended(Stage::Scan, f, StageOutcome::succeeded(),
                              kStart);
                    },
                    "scan: no problems found"},
        OutcomeCase{"ScanWithProblems",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Scan, kStart);
                      t.began(Stage::Scan, f);
                      t.scanned(f, {{"Problem detected in: x",
                                     "File count "
                                     "mismatch in: "
                                     "y"}});
                      t.ended(Stage::Scan, f, StageOutcome::succeeded(),
                              kStart);
                    },
                    "scan: 2 problems"},
        OutcomeCase{"StitchingWithScanWaiting",
                    [](RunTally& t, const std::string& f) {
                      t.queued({f}, Stage::Stitch, kStart);
                      t.queued({f}, Stage::Scan, kStart);
                      t.began(Stage::Stitch, f);
                      t.progressed(Stage::Stitch, f, {3, 9, ""});
                    },
                    "stitching: pair 3 of 9; scan waiting"},
        OutcomeCase{"EventsForNoEntryAreIgnored",
                    [](RunTally& t, const std::string& f) {
                      t.began(Stage::Stitch, f);
                      t.stitched(f, summary(CoreVerdict::Stitched));
                      t.ended(Stage::Stitch, f, StageOutcome::succeeded(),
                              kStart);
                    },
                    ""}),
    [](const auto& info) { return info.param.label; });

// A stage puts the folder onto the next queue while it still runs, so the
// next stage's events can reach the tally before this stage has ended.
struct StageEvent {
  enum class Kind { Began, Progressed, Stitched, Ended } kind;
  Stage stage;
};

struct OrderingCase {
  const char* label;
  Stage first;
  std::vector<StageEvent> events;  // each ended event passes the folder on
                                   // unless its stage is the last
  std::string outcome;
  std::string status;
  friend void PrintTo(const OrderingCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class OrderingOfAdjacentStages : public testing::TestWithParam<OrderingCase> {};

TEST_P(OrderingOfAdjacentStages, EndsInTheOutcomeAndTheSummary) {
  const OrderingCase& c = GetParam();
  RunTally tally;
  const std::string folder = "/cores/C1";
  tally.queued({folder}, c.first, kStart);
  Stage last = c.first;
  for (const StageEvent& event : c.events) {
    if (event.kind == StageEvent::Kind::Began) last = event.stage;
  }
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    EXPECT_TRUE(tally.busy()) << "before event " << i;
    const StageEvent& event = c.events[i];
    switch (event.kind) {
      case StageEvent::Kind::Began:
        tally.began(event.stage, folder);
        break;
      case StageEvent::Kind::Progressed:
        tally.progressed(event.stage, folder, {1, 2, ""});
        break;
      case StageEvent::Kind::Stitched:
        tally.stitched(folder, summary(CoreVerdict::Stitched));
        break;
      case StageEvent::Kind::Ended:
        tally.ended(event.stage, folder,
                    StageOutcome::succeeded(event.stage != last),
                    kStart + std::chrono::seconds(i));
        break;
    }
  }
  EXPECT_FALSE(tally.busy());
  EXPECT_EQ(tally.outcome(folder), c.outcome);
  EXPECT_EQ(tally.status(), c.status);
}

constexpr auto kBegan = StageEvent::Kind::Began;
constexpr auto kProgressed = StageEvent::Kind::Progressed;
constexpr auto kStitched = StageEvent::Kind::Stitched;
constexpr auto kEnded = StageEvent::Kind::Ended;

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderingOfAdjacentStages,
    testing::Values(
        OrderingCase{"ArchiveAfterStitchEnded",
                     Stage::Stitch,
                     {{kBegan, Stage::Stitch},
                      {kStitched, Stage::Stitch},
                      {kEnded, Stage::Stitch},
                      {kBegan, Stage::Archive},
                      {kEnded, Stage::Archive}},
                     "✓ stitched; archived",
                     "Done: 1 core — 1 stitched, 0 suspect, 0 failed; 1 "
                     "archived (4 s)"},
        OrderingCase{"ArchiveBeganBeforeStitchEnded",
                     Stage::Stitch,
                     {{kBegan, Stage::Stitch},
                      {kStitched, Stage::Stitch},
                      {kBegan, Stage::Archive},
                      {kEnded, Stage::Stitch},
                      {kEnded, Stage::Archive}},
                     "✓ stitched; archived",
                     "Done: 1 core — 1 stitched, 0 suspect, 0 failed; 1 "
                     "archived (4 s)"},
        OrderingCase{"ArchiveEndedBeforeStitchEnded",
                     Stage::Stitch,
                     {{kBegan, Stage::Stitch},
                      {kStitched, Stage::Stitch},
                      {kBegan, Stage::Archive},
                      {kEnded, Stage::Archive},
                      {kEnded, Stage::Stitch}},
                     "✓ stitched; archived",
                     "Done: 1 core — 1 stitched, 0 suspect, 0 failed; 1 "
                     "archived (4 s)"},
        OrderingCase{"StitchBeganBeforeStackEnded",
                     Stage::Stack,
                     {{kBegan, Stage::Stack},
                      {kBegan, Stage::Stitch},
                      {kProgressed, Stage::Stitch},
                      {kEnded, Stage::Stack},
                      {kStitched, Stage::Stitch},
                      {kEnded, Stage::Stitch}},
                     "✓ stitched",
                     "Done: 1 core — 1 stitched, 0 suspect, 0 failed (5 s)"},
        OrderingCase{"StitchEndedBeforeStackEnded",
                     Stage::Stack,
                     {{kBegan, Stage::Stack},
                      {kBegan, Stage::Stitch},
                      {kStitched, Stage::Stitch},
                      {kEnded, Stage::Stitch},
                      {kEnded, Stage::Stack}},
                     "✓ stitched",
                     "Done: 1 core — 1 stitched, 0 suspect, 0 failed (4 s)"},
        OrderingCase{"AllThreeStagesOverlap",
                     Stage::Stack,
                     {{kBegan, Stage::Stack},
                      {kBegan, Stage::Stitch},
                      {kStitched, Stage::Stitch},
                      {kBegan, Stage::Archive},
                      {kEnded, Stage::Archive},
                      {kEnded, Stage::Stitch},
                      {kEnded, Stage::Stack}},
                     "✓ stitched; archived",
                     "Done: 1 core — 1 stitched, 0 suspect, 0 failed; 1 "
                     "archived (6 s)"}),
    [](const auto& info) { return info.param.label; });

TEST(RunTally, TwoStagesAtWorkOnOneCoreAreBothShown) {
  RunTally tally;
  tally.queued({"/cores/A1", "/cores/A2"}, Stage::Stitch, kStart);
  tally.began(Stage::Stitch, "/cores/A1");
  tally.stitched("/cores/A1", summary(CoreVerdict::Stitched));
  tally.began(Stage::Archive, "/cores/A1");
  EXPECT_EQ(tally.status(), "Stitching A1 · Archiving A1 · 1 waiting");
  EXPECT_EQ(tally.outcome("/cores/A1"), "archiving");
  tally.ended(Stage::Stitch, "/cores/A1", StageOutcome::succeeded(true),
              kStart + 1s);
  EXPECT_EQ(tally.status(), "Archiving A1 · 1 waiting");
  EXPECT_EQ(tally.outcome("/cores/A1"), "archiving");
}

TEST(RunTally, FolderQueuedTwiceIsCountedOncePerEntry) {
  RunTally tally;
  tally.queued({"/c/A", "/c/A"}, Stage::Stitch, kStart);
  stitch(tally, "/c/A", summary(CoreVerdict::Failed, "no .jpg images"), false,
         kStart + 1s);
  EXPECT_TRUE(tally.busy());
  EXPECT_EQ(tally.status(), "1 waiting");
  stitch(tally, "/c/A", summary(CoreVerdict::Stitched), false, kStart + 2s);
  EXPECT_EQ(tally.status(),
            "Done: 2 cores — 1 stitched, 0 suspect, 1 failed (2 s). Failed: A");
  EXPECT_EQ(tally.outcome("/c/A"), "✓ stitched");
}

TEST(RunTally, DetailsAndWhatToOpenComeFromTheLatestStitch) {
  RunTally tally;
  EXPECT_EQ(tally.toOpen("/c/A"), "");
  tally.queued({"/c/A"}, Stage::Stitch, kStart);
  EXPECT_EQ(tally.toOpen("/c/A"), "");
  RunTally scans;  // a folder only scanned opens as itself once done
  scans.queued({"/c/B"}, Stage::Scan, kStart);
  scans.began(Stage::Scan, "/c/B");
  EXPECT_EQ(scans.toOpen("/c/B"), "");
  scans.ended(Stage::Scan, "/c/B", StageOutcome::failed("gone"), kStart);
  EXPECT_EQ(scans.toOpen("/c/B"), "/c/B");
  StitchSummary done = summary(CoreVerdict::Suspect, "pair 2 of 3");
  done.imagePath = "/c/A/A.tiff";
  done.logPath = "/c/A/A_log.txt";
  done.qcPicturePath = "/c/A/A_qc.png";
  done.pairNotes = {"pair 2 (b.jpg and c.jpg) suspect: few_matches"};
  stitch(tally, "/c/A", done, false, kStart);
  EXPECT_EQ(tally.details("/c/A"),
            "/c/A: suspect: pair 2 of 3\n"
            "Image: /c/A/A.tiff\n"
            "Log: /c/A/A_log.txt\n"
            "QC picture: /c/A/A_qc.png\n"
            "pair 2 (b.jpg and c.jpg) suspect: few_matches");
  EXPECT_EQ(tally.toOpen("/c/A"), "/c/A/A_qc.png");
  EXPECT_EQ(tally.status(),
            "Done: 1 core — 0 stitched, 1 suspect, 0 failed (0 s). Suspect: A");
}

TEST(RunTally, WordsOfNamesAndDurations) {
  EXPECT_EQ(coreName("/cores/A12"), "A12");
  EXPECT_EQ(coreName("/cores/A12/"), "A12");
  EXPECT_EQ(coreName("C:\\cores\\B3"), "B3");
  EXPECT_EQ(coreName("A12"), "A12");
  EXPECT_EQ(durationText(0s), "0 s");
  EXPECT_EQ(durationText(59900ms), "59 s");
  EXPECT_EQ(durationText(185s), "3 min 5 s");
  EXPECT_EQ(durationText(7620s), "2 h 7 min");
}

}  // namespace
}  // namespace pellmora
