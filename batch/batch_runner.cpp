#include "batch/batch_runner.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "batch/batch_options.h"
#include "batch/batch_report.h"
#include "batch/batch_summary.h"
#include "batch/progress_display.h"
#include "batch/run_check.h"
#include "batch/run_page_folders.h"
#include "batch/run_paths.h"
#include "batch/run_record.h"
#include "common/folder_listing.h"
#include "common/lock_file.h"
#include "common/output.h"
#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/platform/interrupts.h"
#include "common/platform/run_program.h"
#include "common/platform/terminal.h"
#include "common/temporary_file.h"
#include "common/version.h"
#include "config/configuration.h"
#include "config/stage_settings.h"
#include "pipeline/processing.h"
#include "pipeline/shared_settings.h"
#include "pipeline/stage_outcome.h"
#include "pipeline/stage_queue.h"
#include "pipeline/stage_workers.h"
#include "pipeline/workers.h"
#include "stages/scan/image_pool.h"
#include "stages/scan/problem_scan.h"
#include "stages/stitch/stitch_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// The pause of each worker after a pass over its queue. The window's workers
// pause one second, which nobody notices at a desk; over hundreds of cores
// it would add a second per folder and stage, so the batch looks sooner.
constexpr std::chrono::milliseconds kWorkerPause{100};

// How long an interrupted run gives the stacking program to end on the
// signal before killing it.
constexpr std::chrono::milliseconds kProgramGrace{2000};

// Refuses, before anything runs, paths that cannot work: core folders that
// are no readable folders, a scale image that is no file, a report whose
// folder does not exist.
void checkPaths(const BatchOptions& options) {
  for (const std::string& folder : options.coreFolders) {
    if (const auto problem = coreFolderProblem(folder)) {
      throw UsageError(*problem);
    }
    std::error_code error;
    if (!fs::is_directory(pathFromUtf8(folder), error)) {
      throw UsageError("not a folder: " + folder);
    }
    try {
      folderEntries(folder);
    } catch (const FolderListingError& failure) {
      throw UsageError(failure.what());
    }
  }
  std::error_code error;
  if (!options.scalePath.empty() &&
      !fs::is_regular_file(pathFromUtf8(options.scalePath), error)) {
    throw UsageError("scale image not found: " + options.scalePath);
  }
  if (!options.reportPath.empty()) {
    const fs::path folder = pathFromUtf8(options.reportPath).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
      throw UsageError("no folder for the report: " + utf8Text(folder));
    }
  }
  if (!options.qcPagePath.empty()) {
    const fs::path folder = pathFromUtf8(options.qcPagePath).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
      throw UsageError("no folder for the QC page: " + utf8Text(folder));
    }
  }
}

// Refuses --archive when the archive folder is missing, no folder or not
// writable, so that a night's run does not stitch every core only to fail
// at each archive. "NULL" (archiving off) and a value that cannot be looked
// up are left to the stage, which reports them itself.
void checkArchiveFolder(const BatchOptions& options,
                        const ArchiveSettings& settings) {
  if (!options.archive) return;
  std::string folder;
  try {
    folder = settings.archiveFolder.text();
  } catch (const SettingUnavailable&) {
    return;
  }
  if (folder == "NULL") return;
  const std::string shown = folder.empty() ? "." : folder;
  std::error_code error;
  if (!fs::is_directory(pathFromUtf8(shown), error)) {
    throw UsageError("archive folder not found: " + shown +
                     " (ArchivePath in config.ini)");
  }
  if (!platform::folderWritable(shown)) {
    throw UsageError("archive folder not writable: " + shown +
                     " (ArchivePath in config.ini)");
  }
}

StitchRecord stitchRecordOf(const StitchedImages& stitched) {
  const BatchResult& batch = stitched.batch;
  StitchRecord record{stitched.plan.images,   stitched.plan.outputPath,
                      stitched.plan.logPath,  {},
                      batch.placements,       batch.outputWritten,
                      stitched.qcPicturePath, {}};
  for (std::size_t i = 0; i < batch.pairs.size(); ++i) {
    const PairResult& pair = batch.pairs[i];
    PairRecord pairRecord;
    pairRecord.first = pair.first;
    pairRecord.second = pair.second;
    pairRecord.stitched = pair.stitched;
    pairRecord.error = pair.failure;
    pairRecord.quality = pair.quality;
    pairRecord.judgement = stitched.judgements[i];
    if (pair.offsets) {
      pairRecord.xOffset = pair.offsets->x_offset;
      pairRecord.yOffset = pair.offsets->y_offset;
    }
    if (pair.method) pairRecord.method = placementMethodName(*pair.method);
    for (const ImageDamage& image : pair.damagedImages) {
      pairRecord.warnings.push_back(image.path + ": " + image.damage);
    }
    record.pairs.push_back(std::move(pairRecord));
  }
  for (const std::optional<ImagePosition>& position : batch.positions) {
    if (!position) {
      record.positions.emplace_back();
      continue;
    }
    record.positions.push_back(
        PositionRecord{position->measured.x, position->measured.y,
                       position->placed.x, position->placed.y});
  }
  return record;
}

StageStatus statusOf(StageOutcome::Status status) {
  switch (status) {
    case StageOutcome::Status::Succeeded:
      return StageStatus::Succeeded;
    case StageOutcome::Status::Skipped:
      return StageStatus::Skipped;
    case StageOutcome::Status::Failed:
      return StageStatus::Failed;
  }
  throw std::logic_error("unknown stage outcome");
}

class BatchRun {
 public:
  BatchRun(const BatchOptions& options, const Configuration& config,
           int scanWorkers)
      : options_(options),
        stackSettings_(stackSettingsFrom(config)),
        archiveSettings_(archiveSettingsFrom(config)),
        scanWorkers_(scanWorkers),
        record_(options.coreFolders),
        display_(platform::isTerminal(platform::StandardStream::Error),
                 platform::isTerminal(platform::StandardStream::Output)) {
    settings_.stackImages = options.stack;
    settings_.archiveImages = options.archive;
    settings_.maskImages = options.mask;
    settings_.verticalCore = options.vertical;
    settings_.qcPicture = options.qcPicture || !options.qcPagePath.empty() ||
                          qcPictureFrom(config);
    settings_.accuratePlacement = options.accurate;
    settings_.forceUnlock = options.forceUnlock;
    settings_.setScalePath(options.scalePath);
  }

  int execute() {
    platform::InterruptWatch watch([this](int signal) { interrupt(signal); });
    startWorkers();
    pool_ = std::make_unique<ImagePool>();
    display_.setDone(0, record_.size());
    bool queued = true;
    try {
      if (options_.scan) {
        queueForScan(options_.coreFolders, queues_.ScanQueue, print_);
      } else {
        queueForProcessing(options_.coreFolders, options_.stack, queues_,
                           print_);
      }
    } catch (const std::exception& failure) {
      // A folder that vanished after the check; worded as the window's
      // failed button press. The folders queued before it are processed.
      display_.printErrorLine(std::string(options_.scan ? "Scan for Problems"
                                                        : "Start Processing") +
                              " failed: " + failure.what());
      queued = false;
    }
    // A stage puts a folder onto the next queue before it marks its own
    // path done, so once a queue is done its successor holds everything.
    queues_.ScanQueue.waitUntilAllDone();
    queues_.StackQueue.waitUntilAllDone();
    queues_.StitchQueue.waitUntilAllDone();
    queues_.ArchiveQueue.waitUntilAllDone();
    if (ending_.exchange(true)) {
      // The watcher thread is ending the process after a signal.
      platform::waitToBeEnded();
    }
    const std::vector<FolderRecord> folders = record_.folders();
    int status = exitStatusOf(folders);
    if (!queued) status = kExitFailure;
    return finish(folders, status, false);
  }

 private:
  void startWorkers() {
    // The scans use the image pool, which is made right after the workers
    // and before anything is queued.
    const StageOperations operations{
        [this](const std::string& folder) {
          return recorded(Stage::Scan, folder, [&](std::size_t) {
            return scanCore(folder, *pool_, print_);
          });
        },
        [this](const std::string& folder, const PassOn& passOn) {
          return recorded(Stage::Stack, folder, [&](std::size_t) {
            return stack(folder, stackSettings_, passOn);
          });
        },
        [this](const std::string& folder, const PassOn& passOn) {
          return recorded(Stage::Stitch, folder, [&](std::size_t entry) {
            return stitch(folder, entry, passOn);
          });
        },
        [this](const std::string& folder) {
          return recorded(Stage::Archive, folder, [&](std::size_t) {
            return archive(folder, archiveSettings_, print_);
          });
        }};
    startStageWorkers(workers_, queues_, operations, scanWorkers_, print_);
  }

  // Runs a stage's work on `folder` and records it: its start, and how it
  // ended. The work is given the folder's entry in the run record.
  template <typename Work>
  StageOutcome recorded(Stage stage, const std::string& folder, Work work) {
    const std::size_t entry = record_.begin(stage, folder);
    const StageOutcome outcome = outcomeOf([&] { return work(entry); });
    record_.end(entry, stage, statusOf(outcome.status), outcome.message,
                outcome.passedOn);
    display_.setDone(record_.finishedCount(), record_.size());
    return outcome;
  }

  StageOutcome stitch(const std::string& folder, std::size_t entry,
                      const PassOn& passOn) {
    display_.setFolder(folder);
    struct ClearFolder {
      ProgressDisplay& display;
      ~ClearFolder() { display.setFolder({}); }
    } clearFolder{display_};
    const FolderStitch done =
        stitchFolder(folder, settings_, progress_, print_, passOn);
    if (done.stitched) {
      record_.setStitch(entry, stitchRecordOf(*done.stitched));
    }
    return done.outcome;
  }

  // Runs on the watcher thread: records what was cut short, reports, and
  // ends the process without waiting for the stage operations in progress.
  void interrupt(int signal) {
    if (ending_.exchange(true)) return;
    record_.interruptRunning();
    // The stacking program, which runs in a process group of its own, gets
    // the signal too; the image and log in progress are removed, so the
    // older ones stay as they were.
    platform::endRunningPrograms(signal, kProgramGrace);
    removeLiveTemporaries();
    removeHeldLockFiles();
    const int status = platform::exitStatusForSignal(signal);
    finish(record_.folders(), status, true);
    std::fflush(stdout);
    std::fflush(stderr);
    platform::restoreConsole();
    std::_Exit(status);
  }

  // Prints the summary lines and writes the report; returns the exit status,
  // which becomes a failure when the report cannot be written.
  int finish(const std::vector<FolderRecord>& folders, int status,
             bool interrupted) {
    display_.close();
    for (const FolderRecord& folder : folders) {
      printErrorLine(summaryLine(folder));
    }
    if (!options_.qcPagePath.empty()) {
      const RunPageHeading heading = runPageHeading(options_, context_.started);
      const std::vector<RunPageFolder> pageFolders = runPageFolders(folders);
      const std::string copy = mailablePagePath(options_.qcPagePath);
      for (const auto& [path, pictures] :
           {std::pair{options_.qcPagePath, PagePictures::Linked},
            {copy, PagePictures::Inside}}) {
        try {
          writeFileAtomically(
              path, runPageHtml(heading, pageFolders, path, pictures));
        } catch (const std::exception& failure) {
          printErrorLine(failure.what());
          if (!interrupted) status = kExitFailure;
        }
      }
    }
    if (options_.reportPath.empty()) return status;
    try {
      writeFileAtomically(options_.reportPath,
                          reportText(batchReport(options_, context_, folders,
                                                 status, interrupted)));
    } catch (const std::exception& failure) {
      printErrorLine(failure.what());
      if (!interrupted) status = kExitFailure;
    }
    return status;
  }

  const BatchOptions& options_;
  const RunContext context_ = currentRunContext();
  const StackSettings stackSettings_;
  const ArchiveSettings archiveSettings_;
  int scanWorkers_;
  RunRecord record_;
  ProgressDisplay display_;
  SharedSettings settings_;
  OutputSink print_ = [this](const std::string& line) {
    display_.printLine(line);
  };
  ProgressCallback progress_ = [this](int, int percent) {
    display_.setPercent(percent);
  };
  std::atomic<bool> ending_{false};
  std::unique_ptr<ImagePool> pool_;
  StageQueues queues_;
  Workers workers_{kWorkerPause};  // last: joined before the queues go
};

RunFiles runFilesOf(const Configuration& config) {
  RunFiles files =
      runFilesFrom(stackSettingsFrom(config), archiveSettingsFrom(config));
  files.qcPictures = qcPictureFrom(config);
  return files;
}

// --check: prints the plan on standard output and the problems on standard
// error; 0 when everything can run, else 2.
int reportCheck(const BatchOptions& options, const Configuration& config) {
  const RunCheck check =
      checkRun(options, stackSettingsFrom(config), archiveSettingsFrom(config),
               qcPictureFrom(config));
  for (const std::string& line : check.plan) printLine(line);
  for (const std::string& problem : check.problems) {
    printErrorLine("pellmora-batch: " + problem);
  }
  const std::size_t count = options.coreFolders.size();
  printErrorLine(
      "checked " + std::to_string(count) +
      (count == 1 ? " folder" : " folders") + ", processed nothing: " +
      (check.problems.empty() ? "ready to run" : "not ready to run"));
  return check.problems.empty() ? kExitSuccess : kExitUsage;
}

}  // namespace

int runBatch(const std::vector<std::string>& arguments) {
  BatchOptions options;
  try {
    options = parseBatchOptions(arguments);
    if (options.help) {
      std::fputs(helpText().c_str(), stdout);
      return kExitSuccess;
    }
    if (options.version) {
      std::printf("pellmora-batch %s\n", pellmoraVersion());
      return kExitSuccess;
    }
    checkPaths(options);
  } catch (const UsageError& error) {
    printErrorLine(std::string("pellmora-batch: ") + error.what());
    std::fputs(usageText().c_str(), stderr);
    return kExitUsage;
  }
  Configuration config;
  int scanWorkers = 0;
  try {
    config = provideAndLoadConfiguration();
    scanWorkers = coreCount(config);
    qcPictureFrom(config);  // a wrong value stops the run here
  } catch (const ConfigError& error) {
    // Worded as the window words a start-up that the configuration stops.
    printErrorLine(std::string("Pellmora cannot start: ") + error.what());
    return kExitUsage;
  }
  if (options.check) return reportCheck(options, config);
  try {
    checkArchiveFolder(options, archiveSettingsFrom(config));
  } catch (const UsageError& error) {
    printErrorLine(std::string("pellmora-batch: ") + error.what());
    return kExitUsage;
  }
  const std::vector<std::string> clashes =
      outputPathClashes(options, runFilesOf(config));
  for (const std::string& clash : clashes) {
    printErrorLine("pellmora-batch: " + clash);
  }
  if (!clashes.empty()) return kExitUsage;
  BatchRun run(options, config, scanWorkers);
  return run.execute();
}

}  // namespace pellmora
