/*
 * Keeps the stage history of a run's queued folders in memory. begin picks the entry a stage works
 * on and opens a record there; end closes that record through the index begin returned, and
 * setStitch attaches the stitch's results in between. RunRecord's methods take the one mutex after
 * construction, while the helpers on FolderRecord and StitchRecord take none and rely on their
 * caller holding it or owning a copy.
 */
#include "batch/run_record.h"

#include <algorithm>
#include <stdexcept>

namespace pellmora {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

std::string statusName(StageStatus status) {
  switch (status) {
    case StageStatus::Running:
      return "running";
    case StageStatus::Succeeded:
      return "succeeded";
    case StageStatus::Partial:
      return "partial";
    case StageStatus::Skipped:
      return "skipped";
    case StageStatus::Failed:
      return "failed";
    case StageStatus::Interrupted:
      return "interrupted";
  }
  throw std::logic_error("unknown stage status");
}

int StitchRecord::pairsFailed() const {
  return static_cast<int>(
      std::count_if(pairs.begin(), pairs.end(),
                    [](const PairRecord& pair) { return !pair.stitched; }));
}

int StitchRecord::pairsSuspect() const {
  return static_cast<int>(
      std::count_if(pairs.begin(), pairs.end(), [](const PairRecord& pair) {
        return pair.judgement.verdict == SeamVerdict::Suspect;
      }));
}

bool FolderRecord::finished() const {
  // An entry with no stages is still queued, and one whose latest stage passed it on still waits
  // for the next stage to begin.
  if (stages.empty() || stages.back().passedOn) return false;
  // An earlier stage can outlast a later one, since it hands the folder on before it ends, so
  // checking the last record alone is not enough.
  for (const StageRecord& stage : stages) {
    if (stage.status == StageStatus::Running) return false;
  }
  return true;
}

RunRecord::RunRecord(std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    folders_.push_back(FolderRecord{std::move(folder), {}, std::nullopt});
  }
}

std::size_t RunRecord::begin(Stage stage, const std::string& folder) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    FolderRecord& entry = folders_[i];
    if (entry.folder != folder) continue;
    if (!entry.stages.empty()) {
      const StageRecord& last = entry.stages.back();
      const bool waiting = last.status == StageStatus::Running || last.passedOn;
      // The comparison relies on Stage's enumerators standing in pipeline order. With C1 queued
      // twice and entry 0 already archiving, a second stitch of C1 skips entry 0 and takes the
      // later one.
      if (last.stage >= stage || !waiting) continue;
    }
    entry.stages.push_back(StageRecord{stage,
                                       StageStatus::Running,
                                       {},
                                       0,
                                       false,
                                       std::chrono::steady_clock::now()});
    return i;
  }
  throw std::logic_error(stageName(stage) + " took " + folder +
                         ", which no entry of the run waits for");
}

void RunRecord::end(std::size_t entry, Stage stage, StageStatus status,
                    std::string message, bool passedOn) {
  std::lock_guard lock(mutex_);
  const FolderRecord& folder = folders_.at(entry);
  // Takes effect only if setStitch ran before end; without a stored stitch the status stays as
  // given.
  if (stage == Stage::Stitch && status == StageStatus::Succeeded &&
      folder.stitch && folder.stitch->pairsFailed() > 0) {
    status = StageStatus::Partial;
  }
  for (StageRecord& record : folders_.at(entry).stages) {
    if (record.stage != stage) continue;
    record.status = status;
    record.message = std::move(message);
    record.passedOn = passedOn;
    record.seconds = secondsSince(record.started);
    return;
  }
}

void RunRecord::setStitch(std::size_t entry, StitchRecord stitch) {
  std::lock_guard lock(mutex_);
  folders_.at(entry).stitch = std::move(stitch);
}

void RunRecord::interruptRunning() {
  std::lock_guard lock(mutex_);
  for (FolderRecord& entry : folders_) {
    for (StageRecord& stage : entry.stages) {
      if (stage.status != StageStatus::Running) continue;
      // With passedOn still false, the entry no longer waits for a next stage, so begin passes
      // over it and finished can count it.
      stage.status = StageStatus::Interrupted;
      stage.seconds = secondsSince(stage.started);
    }
  }
}

std::size_t RunRecord::finishedCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const FolderRecord& entry : folders_) count += entry.finished();
  return count;
}

std::size_t RunRecord::size() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

std::vector<FolderRecord> RunRecord::folders() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so callers can read it without locking.
  return folders_;
}

}  // namespace pellmora
