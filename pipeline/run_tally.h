// The window's account of its work: which core folders are waiting, what
// runs now, what became of each folder, and, once nothing is left to do, a
// summary of the run with the time it took. A run begins when folders are
// queued while nothing is running and ends when the last of them is done.
// A plain value on one thread: the window feeds it the stages' events on its
// own thread; nothing in it locks, waits or reads a clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/core_outcome.h"
#include "pipeline/stage.h"
#include "pipeline/stage_outcome.h"

namespace pellmora {

// How far a stage has come on a folder: step `step` of `steps` (a stack
// position, a stitch pair), and a note on the step before, such as why a
// pair failed.
struct StageProgress {
  int step = 0;
  int steps = 0;
  std::string note;
};

class RunTally {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // `qcPictures`: whether the stitches write QC pictures, which the summary
  // then offers for the suspect cores.
  explicit RunTally(bool qcPictures = false) : qcPictures_(qcPictures) {}

  // Folders queued by "Start Processing" for `first` (stack or stitch), or
  // by "Scan for Problems" for the scan.
  void queued(const std::vector<std::string>& folders, Stage first, Time now);

  // A stage's events on a folder, in the order the stage has them: it
  // began; how far it is; what the stitch or the scan made of it; it ended.
  // The stage a folder was passed on to may begin, and end, before the stage
  // that passed it on has ended. Events for a folder that no entry waits for
  // are ignored.
  void began(Stage stage, const std::string& folder);
  void progressed(Stage stage, const std::string& folder,
                  StageProgress progress);
  void stitched(const std::string& folder, StitchSummary summary);
  void scanned(const std::string& folder, ScanSummary summary);
  void ended(Stage stage, const std::string& folder,
             const StageOutcome& outcome, Time now);

  // Whether any queued folder is not yet done.
  bool busy() const;

  // What runs now, e.g. "Stitching A12: pair 7 of 19 · Archiving A11", or,
  // when all is done, the summary of the run, e.g. "Done: 3 cores — 1
  // stitched, 1 suspect, 1 failed; 1 archived (12 s)". Empty before the
  // first run.
  std::string status() const;

  // The latest outcome of `folder`, for its list entry: "waiting",
  // "stitching: pair 3 of 9", "✓ stitched", "failed: no .jpg images",
  // "scan: no problems found", ...; empty when it was never queued.
  std::string outcome(const std::string& folder) const;

  // The reason, the files written and every pair note of the folder's
  // latest processing and scan, one per line.
  std::string details(const std::string& folder) const;

  // What opening a done folder shows: its QC picture when its latest
  // stitch wrote one, otherwise the folder itself; empty for a folder that
  // is not done (never queued, or waiting or running).
  std::string toOpen(const std::string& folder) const;

 private:
  // A stage at work on an entry, and how far it has come.
  struct Work {
    Stage stage;
    StageProgress progress;
  };

  struct Entry {
    std::string folder;
    bool forScan = false;             // queued by "Scan for Problems"
    std::optional<Stage> waitingFor;  // the next stage to take it up
    // The stages at work on it, in the order they began: a stage puts the
    // folder onto the next queue before it ends, so the next stage may begin
    // (and even end) before it.
    std::vector<Work> running;
    std::optional<Stage> reached;         // the latest stage that began on it
    std::optional<StageOutcome> failure;  // the stage that failed it
    Stage failedStage = Stage::Stitch;
    std::optional<StitchSummary> stitch;
    std::optional<StageOutcome> archive;
    std::optional<ScanSummary> scan;

    bool done() const { return !waitingFor && running.empty(); }
    Work* at(Stage stage);
    const Work* at(Stage stage) const;
  };

  Entry* waiting(Stage stage, const std::string& folder);
  Entry* passingOn(Stage stage, const std::string& folder);
  Entry* running(Stage stage, const std::string& folder);
  const Entry* latest(const std::string& folder, bool scans) const;
  std::string summary() const;

  bool qcPictures_;
  std::vector<Entry> entries_;
  std::size_t runStart_ = 0;  // the first entry of the latest run
  Time started_{};
  Time finished_{};
};

// A stage at work, as the status line says it: "Stacking", "Stitching",
// "Archiving" or "Scanning".
std::string activityName(Stage stage);

// "A12" for "/cores/A12" or "/cores/A12/".
std::string coreName(const std::string& folder);

// "0 s", "42 s", "3 min 5 s", "2 h 7 min".
std::string durationText(std::chrono::steady_clock::duration duration);

}  // namespace pellmora
