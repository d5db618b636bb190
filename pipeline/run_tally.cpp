#include "pipeline/run_tally.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace pellmora {
namespace {

std::string plural(int count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string verdictText(const StitchSummary& stitch) {
  switch (stitch.verdict) {
    case CoreVerdict::Stitched:
      return "✓ stitched";
    case CoreVerdict::Suspect:
      return "suspect: " + stitch.reason;
    case CoreVerdict::Failed:
      return "failed: " + stitch.reason;
    case CoreVerdict::NothingToDo:
      return "nothing to do: " + stitch.reason;
  }
  throw std::logic_error("unknown verdict");
}

std::string scanText(const ScanSummary& scan) {
  if (scan.problems.empty()) return "scan: no problems found";
  return "scan: " +
         plural(static_cast<int>(scan.problems.size()), "problem", "problems");
}

std::string progressText(const StageProgress& progress) {
  std::string text;
  if (progress.steps > 0) {
    text =
        std::to_string(progress.step) + " of " + std::to_string(progress.steps);
  }
  if (!progress.note.empty()) text += " (" + progress.note + ")";
  return text;
}

// ": pair 7 of 19 (pair 6 failed: ...)" for a stage at that step; "" before
// the stage has told how far it is.
std::string stepText(Stage stage, const StageProgress& progress) {
  const std::string step = progressText(progress);
  if (step.empty()) return "";
  const char* name = stage == Stage::Stack ? "position " : "pair ";
  return ": " + (progress.steps > 0 ? name : std::string()) + step;
}

}  // namespace

std::string activityName(Stage stage) {
  switch (stage) {
    case Stage::Scan:
      return "Scanning";
    case Stage::Stack:
      return "Stacking";
    case Stage::Stitch:
      return "Stitching";
    case Stage::Archive:
      return "Archiving";
  }
  throw std::logic_error("unknown stage");
}

std::string coreName(const std::string& folder) {
  const std::size_t end = folder.find_last_not_of("/\\");
  if (end == std::string::npos) return folder;
  const std::size_t start = folder.find_last_of("/\\", end);
  return folder.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string durationText(std::chrono::steady_clock::duration duration) {
  const long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    return std::to_string(seconds / 60) + " min " +
           std::to_string(seconds % 60) + " s";
  }
  return std::to_string(seconds / 3600) + " h " +
         std::to_string(seconds % 3600 / 60) + " min";
}

void RunTally::queued(const std::vector<std::string>& folders, Stage first,
                      Time now) {
  if (folders.empty()) return;
  if (!busy()) {
    runStart_ = entries_.size();
    started_ = now;
  }
  for (const std::string& folder : folders) {
    Entry entry;
    entry.folder = folder;
    entry.forScan = first == Stage::Scan;
    entry.waitingFor = first;
    entries_.push_back(std::move(entry));
  }
}

const RunTally::Work* RunTally::Entry::at(Stage stage) const {
  for (const Work& work : running) {
    if (work.stage == stage) return &work;
  }
  return nullptr;
}

RunTally::Work* RunTally::Entry::at(Stage stage) {
  return const_cast<Work*>(std::as_const(*this).at(stage));
}

RunTally::Entry* RunTally::waiting(Stage stage, const std::string& folder) {
  for (Entry& entry : entries_) {
    if (entry.folder == folder && entry.waitingFor == stage) return &entry;
  }
  return nullptr;
}

RunTally::Entry* RunTally::passingOn(Stage stage, const std::string& folder) {
  const std::optional<Stage> before =
      stage == Stage::Stitch    ? std::optional(Stage::Stack)
      : stage == Stage::Archive ? std::optional(Stage::Stitch)
                                : std::nullopt;
  if (!before) return nullptr;
  for (Entry& entry : entries_) {
    if (entry.folder == folder && entry.reached == before &&
        entry.at(*before)) {
      return &entry;
    }
  }
  return nullptr;
}

RunTally::Entry* RunTally::running(Stage stage, const std::string& folder) {
  for (Entry& entry : entries_) {
    if (entry.folder == folder && entry.at(stage)) return &entry;
  }
  return nullptr;
}

void RunTally::began(Stage stage, const std::string& folder) {
  Entry* entry = waiting(stage, folder);
  if (!entry) entry = passingOn(stage, folder);
  if (!entry) return;
  entry->waitingFor.reset();
  entry->running.push_back({stage, {}});
  entry->reached = stage;
}

void RunTally::progressed(Stage stage, const std::string& folder,
                          StageProgress progress) {
  if (Entry* entry = running(stage, folder)) {
    entry->at(stage)->progress = std::move(progress);
  }
}

void RunTally::stitched(const std::string& folder, StitchSummary summary) {
  if (Entry* entry = running(Stage::Stitch, folder)) {
    entry->stitch = std::move(summary);
  }
}

void RunTally::scanned(const std::string& folder, ScanSummary summary) {
  if (Entry* entry = running(Stage::Scan, folder)) {
    entry->scan = std::move(summary);
  }
}

void RunTally::ended(Stage stage, const std::string& folder,
                     const StageOutcome& outcome, Time now) {
  Entry* entry = running(stage, folder);
  if (!entry) return;
  std::erase_if(entry->running,
                [stage](const Work& work) { return work.stage == stage; });
  if (stage == Stage::Archive) entry->archive = outcome;
  if (outcome.status == StageOutcome::Status::Failed &&
      stage != Stage::Archive) {
    entry->failure = outcome;
    entry->failedStage = stage;
  }
  // Unless the next stage has begun on it already.
  if (outcome.passedOn && entry->reached == stage) {
    entry->waitingFor = stage == Stage::Stack ? Stage::Stitch : Stage::Archive;
  }
  if (!busy()) finished_ = now;
}

bool RunTally::busy() const {
  return std::any_of(entries_.begin() + static_cast<long>(runStart_),
                     entries_.end(),
                     [](const Entry& entry) { return !entry.done(); });
}

std::string RunTally::status() const {
  if (entries_.empty()) return "";
  if (!busy()) return summary();
  std::string text;
  int waitingCount = 0;
  for (const Stage stage :
       {Stage::Stack, Stage::Stitch, Stage::Archive, Stage::Scan}) {
    for (auto entry = entries_.begin() + static_cast<long>(runStart_);
         entry != entries_.end(); ++entry) {
      const Work* work = entry->at(stage);
      if (!work) continue;
      text += (text.empty() ? "" : " · ") + activityName(stage) + " " +
              coreName(entry->folder) + stepText(stage, work->progress);
    }
  }
  for (auto entry = entries_.begin() + static_cast<long>(runStart_);
       entry != entries_.end(); ++entry) {
    if (entry->waitingFor) ++waitingCount;
  }
  if (waitingCount > 0) {
    text +=
        (text.empty() ? "" : " · ") + std::to_string(waitingCount) + " waiting";
  }
  return text;
}

std::string RunTally::summary() const {
  int cores = 0, stitchedCount = 0, suspect = 0, failed = 0, nothing = 0;
  int archived = 0, archiveFailed = 0, scannedCount = 0, withProblems = 0;
  std::vector<std::string> failedNames, suspectNames;
  for (auto entry = entries_.begin() + static_cast<long>(runStart_);
       entry != entries_.end(); ++entry) {
    if (entry->forScan) {
      ++scannedCount;
      if (!entry->scan || !entry->scan->problems.empty()) ++withProblems;
      continue;
    }
    ++cores;
    if (entry->archive) {
      ++(entry->archive->status == StageOutcome::Status::Failed ? archiveFailed
                                                                : archived);
    }
    if (entry->failure || !entry->stitch) {
      ++failed;
      failedNames.push_back(coreName(entry->folder));
      continue;
    }
    switch (entry->stitch->verdict) {
      case CoreVerdict::Stitched:
        ++stitchedCount;
        break;
      case CoreVerdict::Suspect:
        ++suspect;
        suspectNames.push_back(coreName(entry->folder));
        break;
      case CoreVerdict::Failed:
        ++failed;
        failedNames.push_back(coreName(entry->folder));
        break;
      case CoreVerdict::NothingToDo:
        ++nothing;
        break;
    }
  }
  const auto names = [](const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& name : list) {
      joined += (joined.empty() ? "" : ", ") + name;
    }
    return joined;
  };

  std::string text = "Done:";
  if (cores > 0) {
    text += " " + plural(cores, "core", "cores") + " — " +
            std::to_string(stitchedCount) + " stitched, " +
            std::to_string(suspect) + " suspect, " + std::to_string(failed) +
            " failed";
    if (nothing > 0) text += ", " + std::to_string(nothing) + " nothing to do";
    if (archived + archiveFailed > 0) {
      text += "; " + std::to_string(archived) + " archived";
      if (archiveFailed > 0) {
        text += ", " + std::to_string(archiveFailed) + " archive failed";
      }
    }
  }
  if (scannedCount > 0) {
    text +=
        std::string(cores > 0 ? ";" : "") + " " +
        plural(scannedCount, "core", "cores") + " scanned — " +
        (withProblems == 0 ? std::string("no problems found")
                           : std::to_string(withProblems) + " with problems");
  }
  text += " (" + durationText(finished_ - started_) + ")";
  if (!failedNames.empty()) text += ". Failed: " + names(failedNames);
  if (!suspectNames.empty()) {
    text += ". Suspect: " + names(suspectNames);
    if (qcPictures_) text += " (double-click a core to open its QC picture)";
  }
  return text;
}

const RunTally::Entry* RunTally::latest(const std::string& folder,
                                        bool scans) const {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (entry->folder == folder && entry->forScan == scans) return &*entry;
  }
  return nullptr;
}

std::string RunTally::outcome(const std::string& folder) const {
  std::vector<std::string> parts;
  if (const Entry* entry = latest(folder, false)) {
    if (!entry->running.empty()) {
      const Work& work = entry->running.back();
      std::string running = activityName(work.stage);
      running[0] = static_cast<char>(std::tolower(running[0]));
      parts.push_back(running + stepText(work.stage, work.progress));
    } else if (!entry->done()) {
      parts.push_back("waiting");
    } else if (entry->failure) {
      parts.push_back(stageName(entry->failedStage) +
                      " failed: " + entry->failure->message);
    } else if (entry->stitch) {
      parts.push_back(verdictText(*entry->stitch));
    }
    if (entry->archive) {
      parts.push_back(entry->archive->status == StageOutcome::Status::Failed
                          ? "archive failed: " + entry->archive->message
                          : "archived");
    }
  }
  if (const Entry* entry = latest(folder, true)) {
    if (!entry->running.empty()) {
      parts.push_back("scanning");
    } else if (!entry->done()) {
      parts.push_back("scan waiting");
    } else if (entry->failure) {
      parts.push_back("scan failed: " + entry->failure->message);
    } else if (entry->scan) {
      parts.push_back(scanText(*entry->scan));
    }
  }
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::string RunTally::details(const std::string& folder) const {
  std::string text = folder;
  const std::string shown = outcome(folder);
  if (!shown.empty()) text += ": " + shown;
  const auto line = [&text](const std::string& label,
                            const std::string& value) {
    if (!value.empty()) text += "\n" + label + value;
  };
  if (const Entry* entry = latest(folder, false); entry && entry->stitch) {
    line("Image: ", entry->stitch->imagePath);
    line("Log: ", entry->stitch->logPath);
    line("QC picture: ", entry->stitch->qcPicturePath);
    for (const std::string& note : entry->stitch->pairNotes) line("", note);
  }
  if (const Entry* entry = latest(folder, true); entry && entry->scan) {
    for (const std::string& problem : entry->scan->problems) line("", problem);
  }
  return text;
}

std::string RunTally::toOpen(const std::string& folder) const {
  const Entry* processed = latest(folder, false);
  const Entry* scanned = latest(folder, true);
  if (processed && processed->done() && processed->stitch &&
      !processed->stitch->qcPicturePath.empty()) {
    return processed->stitch->qcPicturePath;
  }
  const bool done =
      (processed && processed->done()) || (scanned && scanned->done());
  return done ? folder : "";
}

}  // namespace pellmora
