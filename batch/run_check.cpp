/*
 * Builds the report of a dry run as two lists filled side by side: plan lines, and problems that
 * would make the run fail. Settings shared by the whole run are examined once, before the loop
 * over the core folders, so a missing template or archive folder is reported once and not again
 * for each folder. The archive folder found there is handed on to each folder's plan line. Helpers
 * append what they find to the shared problem list and still return their text where they can, so
 * one problem does not hide the next. Path clashes are added last.
 */
#include "batch/run_check.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

#include "batch/run_paths.h"
#include "common/lock_file.h"
#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/platform/process.h"
#include "stages/stack/launch_command.h"
#include "stages/stack/stack_script.h"
#include "stages/stitch/stitch_plan.h"
#include "stitcher/image_prefetch.h"
#include "stitcher/peak_memory.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// A scan returns before the check boxes are looked at, so they do not show in its line. Otherwise
// the names keep this fixed order, and a scale image follows them: no boxes and "s.tif" give
// "Start Processing with no check box, scale image s.tif".
std::string runLine(const BatchOptions& options) {
  if (options.scan) return "Scan for Problems";
  std::vector<std::string> boxes;
  if (options.stack) boxes.emplace_back("Stack Images");
  if (options.archive) boxes.emplace_back("Achive Images");
  if (options.mask) boxes.emplace_back("Mask Images");
  if (options.vertical) boxes.emplace_back("Vertical Core");
  std::string line = "Start Processing with ";
  if (boxes.empty()) line += "no check box";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    line += (i == 0 ? "\"" : ", \"") + boxes[i] + "\"";
  }
  if (!options.scalePath.empty()) line += ", scale image " + options.scalePath;
  return line;
}

// The folder's own name, also for a path given with a trailing "/".
std::string folderName(const std::string& folder) {
  // Normalizing keeps a trailing separator: "a/C1/" has an empty file name, so the name is taken
  // from its parent path "a/C1", giving "C1".
  const fs::path path = pathFromUtf8(folder).lexically_normal();
  return path.has_filename() ? utf8Text(path.filename())
                             : utf8Text(path.parent_path().filename());
}

// The template and the program have a try block each, so a setting that cannot be looked up for
// one does not keep the other from being checked.
void checkStackSettings(const StackSettings& stack,
                        std::vector<std::string>& problems) {
  try {
    const std::string& templateFile = stack.templateFile.text();
    std::error_code error;
    if (!fs::is_regular_file(pathFromUtf8(templateFile), error)) {
      problems.push_back("stack template not found: " + templateFile);
    }
  } catch (const std::exception& failure) {
    problems.emplace_back(failure.what());
  }
  try {
    // "stack.xml" only fills the script's place in the command; just the first word, the program,
    // is checked.
    const std::vector<std::string> words =
        launchArguments(stack.launchPath.text(),
                        installFolder(stack.install.text()), "stack.xml");
    if (!platform::programFound(words.front())) {
      problems.push_back("stacking program not found: " + words.front());
    }
  } catch (const std::exception& failure) {
    problems.emplace_back(failure.what());
  }
}

// Where the archives go: "NULL" when archiving is switched off, nothing when
// ArchivePath cannot be looked up. Adds a problem when it cannot be used.
std::optional<std::string> archiveFolder(const ArchiveSettings& archive,
                                         std::vector<std::string>& problems) {
  try {
    const std::string& folder = archive.archiveFolder.text();
    if (folder == "NULL") return folder;
    const std::string shown = folder.empty() ? "." : folder;
    std::error_code error;
    // Writability is asked only of an existing folder, so a missing one gives one problem and not
    // two.
    if (!fs::is_directory(pathFromUtf8(shown), error)) {
      problems.push_back("archive folder not found: " + shown +
                         " (ArchivePath in config.ini)");
    } else if (!platform::folderWritable(shown)) {
      problems.push_back("archive folder not writable: " + shown +
                         " (ArchivePath in config.ini)");
    }
    // Returned even after a problem, so that the plan lines still name where the archives would
    // go.
    return shown;
  } catch (const std::exception& failure) {
    problems.emplace_back(failure.what());
    return std::nullopt;
  }
}

// ".zip" is appended to the name instead of replacing an extension, so a folder "C1.5" gives
// "C1.5.zip".
std::string archivePlan(const std::string& folder,
                        const std::optional<std::string>& archiveFolder) {
  if (!archiveFolder) return "; archive would fail";
  if (*archiveFolder == "NULL") return "; no archive (ArchivePath is NULL)";
  return "; archive into " +
         utf8Text(pathFromUtf8(*archiveFolder) /
                  pathFromUtf8(folderName(folder) + ".zip"));
}

// Adds a problem when the stitch would not fit in the memory the run may
// use.
std::string stitchPlan(const std::string& folder,
                       std::vector<std::string>& problems) {
  const std::optional<StitchPlan> plan = planFolderStitch(folder);
  if (!plan) return "fewer than two .jpg images, passed over";
  try {
    // The result is not used: the call is made for the MemoryShortage it may throw. Any other
    // exception passes on to checkRun.
    ImagePrefetch::searchesFitting(plan->images);
  } catch (const MemoryShortage& shortage) {
    problems.emplace_back(shortage.what());
  }
  return "stitch " + std::to_string(plan->images.size()) + " images into " +
         plan->outputPath;
}

std::string folderPlan(const BatchOptions& options, const std::string& folder,
                       const std::optional<std::string>& archiveFolder,
                       std::vector<std::string>& problems) {
  if (options.scan) {
    return "scan " + std::to_string(listStackFolders(folder).size()) +
           " stack folders";
  }
  if (!options.forceUnlock) {
    if (auto locked = foreignLock(folder))
      problems.push_back(std::move(*locked));
  }
  // With stacking, stitchPlan is not called, so neither the images now in the folder nor the
  // memory for stitching them are looked at.
  std::string line = options.stack
                         ? "stack " +
                               std::to_string(listStackFolders(folder).size()) +
                               " stack folders, then stitch the stacked images"
                         : stitchPlan(folder, problems);
  if (options.archive) line += archivePlan(folder, archiveFolder);
  return line;
}

}  // namespace

RunCheck checkRun(const BatchOptions& options, const StackSettings& stack,
                  const ArchiveSettings& archive, bool qcPictures) {
  RunCheck check;
  check.plan.push_back(runLine(options));
  if (options.stack) checkStackSettings(stack, check.problems);
  // Empty both when archiving was not chosen and when the setting could not be looked up;
  // folderPlan reads it only when archiving is chosen, so there it means the second.
  const std::optional<std::string> archiveTo =
      options.archive ? archiveFolder(archive, check.problems) : std::nullopt;
  for (const std::string& folder : options.coreFolders) {
    if (const auto problem = coreFolderProblem(folder)) {
      check.plan.push_back(folder + ": cannot be processed");
      check.problems.push_back(*problem);
      continue;
    }
    try {
      // The line is added only once folderPlan has returned. If it throws, the folder gets a
      // problem but no plan line, and problems it had already added stay.
      check.plan.push_back(
          folder + ": " +
          folderPlan(options, folder, archiveTo, check.problems));
    } catch (const std::exception& failure) {
      check.problems.emplace_back(failure.what());
    }
  }
  // This looks the settings up a second time but passes over unavailable ones silently, so they
  // are not reported twice.
  RunFiles files = runFilesFrom(stack, archive);
  files.qcPictures = qcPictures;
  const std::vector<std::string> clashes = outputPathClashes(options, files);
  check.problems.insert(check.problems.end(), clashes.begin(), clashes.end());
  return check;
}

}  // namespace pellmora
