// What happened to each queued core folder during one pellmora-batch run:
// the stages it passed, how each ended and how long it took, and what the
// stitch stage made of its images. Any thread may use a RunRecord.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/stage.h"
#include "qc/seam_verdict.h"
#include "stitcher/pair_quality.h"
#include "stitcher/stitcher.h"

namespace pellmora {

enum class StageStatus {
  Running,      // started and not yet ended
  Succeeded,    // ended normally
  Partial,      // a stitch that ended normally with pairs left unstitched
  Skipped,      // fewer than two images to stitch, or archiving switched off
  Failed,       // ended with an exception; the message says why
  Interrupted,  // still running when the run was interrupted
};

// "running", "succeeded", "partial", "skipped", "failed" or "interrupted".
std::string statusName(StageStatus status);

struct StageRecord {
  Stage stage;
  StageStatus status = StageStatus::Running;
  std::string message;    // why it failed or was skipped
  double seconds = 0;     // wall-clock time from start to end
  bool passedOn = false;  // put the folder onto the next stage's queue
  std::chrono::steady_clock::time_point started;
};

// One pair of the stitch, as the engine reported it.
struct PairRecord {
  std::string first;
  std::string second;
  std::optional<double> xOffset;  // present when the offsets were found
  std::optional<double> yOffset;
  bool stitched = false;
  std::string error;  // why the pair failed; empty when stitched
  std::optional<PairQuality> quality;  // once the strips were matched
  PairJudgement judgement;             // of the seam, as the stage made it
  // Accurate placement: how the second image was placed ("SIFT", "refined",
  // "phase correlation", "expected step"); empty otherwise.
  std::string method;
  // Warnings about the pair's images, such as a JPEG cut short.
  std::vector<std::string> warnings;
};

// Accurate placement: an image's top-left corner along the core, in pixels
// from the first image's, as measured (a fraction) and as placed (rounded).
struct PositionRecord {
  double measuredX = 0;
  double measuredY = 0;
  int placedX = 0;
  int placedY = 0;
};

struct StitchRecord {
  std::vector<std::string> images;  // in stitching order
  std::string outputPath;
  std::string logPath;
  std::vector<PairRecord> pairs;
  std::vector<ImagePlacement> placements;  // the output image's images
  bool outputWritten = false;
  std::string qcPicturePath;  // empty when no QC picture was written
  // Accurate placement: per image, where it went; none for an image that is
  // not in the output. Empty otherwise.
  std::vector<std::optional<PositionRecord>> positions;

  int pairsFailed() const;
  int pairsSuspect() const;
};

// One queue entry: a core folder as given on the command line.
struct FolderRecord {
  std::string folder;
  std::vector<StageRecord> stages;     // in the order they started
  std::optional<StitchRecord> stitch;  // once the stitch stage reported it

  // Whether no stage is running and none will take the folder up any more.
  bool finished() const;
};

class RunRecord {
 public:
  // One entry per queued folder, in queue order (a folder may repeat).
  explicit RunRecord(std::vector<std::string> folders);

  // Records that `stage` starts on `folder` and returns the entry it works
  // on: the first entry of that folder whose latest stage comes before
  // `stage` and is still running or has passed the folder on (stages put a
  // folder onto the next queue before they end). Throws std::logic_error
  // when no entry waits for that stage.
  std::size_t begin(Stage stage, const std::string& folder);

  // Records the end of `stage` on the entry that `begin` returned; a stitch
  // that succeeded with failed pairs is recorded as partial.
  void end(std::size_t entry, Stage stage, StageStatus status,
           std::string message = {}, bool passedOn = false);

  // Stores what the stitch stage reported for `entry`.
  void setStitch(std::size_t entry, StitchRecord stitch);

  // Marks every running stage as interrupted, ending its clock.
  void interruptRunning();

  // The number of entries that are finished, and of all entries.
  std::size_t finishedCount() const;
  std::size_t size() const;

  // A copy of every entry, in queue order.
  std::vector<FolderRecord> folders() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FolderRecord> folders_;
};

}  // namespace pellmora
