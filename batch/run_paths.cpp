/*
 * Works out where each file that a run reads or writes would really end up, and compares these
 * destinations instead of the paths as typed. ClashFinder gathers the inputs, the outputs and the
 * core folders when it is built; find() then checks the scale image, the QC pictures, the report
 * and the QC pages against them. Each report or page joins the outputs once checked, so a later
 * one is also compared with it. The name length of a core folder is a separate question, answered
 * without gathering any files.
 */
#include "batch/run_paths.h"

#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/temporary_file.h"
#include "qc/qc_picture.h"
#include "qc/run_page.h"
#include "stages/stitch/stitch_plan.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// The longest output name beyond the core folder's own: "<name>_log.txt".
const std::string kLongestSuffix = "_log.txt";

// The real path of `folder`, as far as it exists.
fs::path realFolder(const fs::path& folder) {
  // weakly_canonical resolves links in the part that exists and keeps the rest, so a folder still
  // to be made has a path too: with "/d/link" pointing to "/d/real", "/d/link/new" becomes
  // "/d/real/new". If that fails, the absolute path is tidied by its text alone.
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  const fs::path real = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : real;
}

// Where a file written at `path` ends up: a new file is renamed into its
// folder, replacing a link at its name rather than following it.
fs::path destinationOf(const std::string& path) {
  const fs::path given = pathFromUtf8(path);
  // A bare name such as "r.html" has no parent, so "." takes its place. Only the folder is
  // resolved, never the last name.
  return realFolder(given.parent_path().empty() ? fs::path(".")
                                                : given.parent_path()) /
         given.filename();
}

bool isSymlink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(path, error);
}

// Whether `a` and `b` name one file: the same path, or, for two files that
// exist and are no links, the same file by another name (a case-insensitive
// file system, a hard link, a second mount).
bool sameFile(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  // A link counts as another file even when it points at the other path, because writing there
  // replaces the link and leaves its target alone.
  if (isSymlink(a) || isSymlink(b)) return false;
  std::error_code error;
  // Gives false when a file is missing, so files still to be written match by path only.
  return fs::equivalent(a, b, error);
}

// Compares whole path components: "/d/C1/x" is inside "/d/C1", but "/d/C10/x" is not, and neither
// is "/d/C1" itself, which has nothing left over. Both paths must be resolved first, or a link
// would hide the match.
bool isInside(const fs::path& path, const fs::path& folder) {
  const auto [end, rest] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end() && rest != path.end();
}

// Why a new file cannot be put at `path`: a folder or another thing that is
// no file or link is there.
std::optional<std::string> notAFile(const fs::path& path) {
  // symlink_status does not follow links, so a link to a folder is still a link, which a new file
  // can replace. A path where nothing exists gives no reason.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_directory(status)) return "is a folder";
  if (fs::exists(status) && !fs::is_regular_file(status) &&
      !fs::is_symlink(status)) {
    return "is not a file";
  }
  return std::nullopt;
}

// A file of the run and what it is to the run, e.g. "the batch log of C1".
struct RunFile {
  std::string what;
  fs::path path;
};

class ClashFinder {
 public:
  ClashFinder(const BatchOptions& options, const RunFiles& files)
      : options_(options) {
    inputs_.push_back(
        {"config.ini, which the run reads", destinationOf(files.configFile)});
    if (!options.scalePath.empty()) {
      inputs_.push_back({"the scale image " + options.scalePath,
                         destinationOf(options.scalePath)});
    }
    if (options.stack && !files.stackTemplate.empty()) {
      inputs_.push_back({"the stack template " + files.stackTemplate,
                         destinationOf(files.stackTemplate)});
    }
    for (const std::string& folder : options.coreFolders) {
      cores_.push_back({folder, realFolder(pathFromUtf8(folder))});
      // A scan adds no outputs, but its core folders are kept, so that a report placed inside one
      // is still noticed.
      if (options.scan) continue;
      // No image names are passed, as only the output and log paths are wanted here.
      const StitchPlan plan =
          planFromImageNames(folder, {}, platformPathRules());
      outputs_.push_back(
          {"the stitched image of " + folder, destinationOf(plan.outputPath)});
      outputs_.push_back(
          {"the batch log of " + folder, destinationOf(plan.logPath)});
      // A QC picture is made for any of three reasons: the option, a QC page that needs it, or
      // config.ini.
      if (options.qcPicture || !options.qcPagePath.empty() ||
          files.qcPictures) {
        const std::string picture = qcPicturePath(plan.outputPath);
        outputs_.push_back(
            {"the QC picture of " + folder, destinationOf(picture)});
        pictures_.push_back(picture);
      }
      if (options.archive && files.archiveFolder) {
        const std::string name = utf8Text(pathFromUtf8(plan.outputPath).stem());
        outputs_.push_back({"the archive of " + folder,
                            realFolder(pathFromUtf8(*files.archiveFolder)) /
                                pathFromUtf8(name + ".zip")});
      }
    }
  }

  // Meant to be called once per object, since it adds to both outputs_ and problems_. The scale
  // image is compared before the report and pages have joined the outputs; a report on top of it
  // is found by checkWritten, which has it among the inputs.
  std::vector<std::string> find() {
    if (!options_.scalePath.empty()) {
      const fs::path scale = destinationOf(options_.scalePath);
      for (const RunFile& output : outputs_) {
        if (sameFile(scale, output.path)) {
          say("--scale", options_.scalePath,
              "is " + output.what + ", which the run writes");
        }
      }
    }
    for (const std::string& picture : pictures_) {
      if (const auto why = notAFile(destinationOf(picture))) {
        problems_.push_back("the QC picture " + picture + " " + *why);
      }
    }
    // The order matters for the wording: if --report and --qc-page name one path, the report
    // passes and the page is told that it "would overwrite the report".
    checkWritten("--report", options_.reportPath, "the report");
    checkWritten("--qc-page", options_.qcPagePath, "the QC page");
    if (!options_.qcPagePath.empty()) {
      checkWritten("--qc-page", mailablePagePath(options_.qcPagePath),
                   "the QC page to mail");
    }
    return problems_;
  }

 private:
  void say(const std::string& option, const std::string& path,
           const std::string& why) {
    problems_.push_back(option + " " + path + " " + why);
  }

  // Checks a file that the run writes at its end, then counts it among the
  // outputs.
  void checkWritten(const std::string& option, const std::string& path,
                    const std::string& what) {
    // An empty path means that the option was not given. Otherwise every check runs, so one path
    // can have several problems.
    if (path.empty()) return;
    const fs::path destination = destinationOf(path);
    if (const auto why = notAFile(destination)) say(option, path, *why);
    for (const RunFile& input : inputs_) {
      if (sameFile(destination, input.path)) {
        say(option, path, "would overwrite " + input.what);
      }
    }
    for (const RunFile& output : outputs_) {
      if (sameFile(destination, output.path)) {
        say(option, path, "would overwrite " + output.what);
      }
    }
    for (const auto& [folder, real] : cores_) {
      checkAgainstCore(option, path, destination, folder, real);
    }
    outputs_.push_back({what, destination});
  }

  // Gives at most one problem per core folder. With "/d/C1": "/d/C1/r.jpg" touches its images;
  // "/d/C1/S1/r.html" lies in a stack folder when stacking or scanning; "/d/C1/r.html" matters
  // only when the folder is archived. Without stacking or scanning, a path in S1 also falls
  // through to the archive case.
  void checkAgainstCore(const std::string& option, const std::string& path,
                        const fs::path& destination, const std::string& folder,
                        const fs::path& real) {
    if (!isInside(destination, real)) return;
    const bool direct = destination.parent_path() == real;
    if (direct && utf8Text(destination.filename()).ends_with(".jpg")) {
      std::error_code error;
      say(option, path,
          fs::exists(fs::symlink_status(destination, error))
              ? "would overwrite an image of core folder " + folder
              : "would add an image to core folder " + folder);
    } else if (!direct && (options_.stack || options_.scan)) {
      say(option, path,
          "lies in a stack folder of " + folder +
              ", whose images the run "
              "reads");
    } else if (options_.archive) {
      say(option, path,
          "lies in core folder " + folder + ", which the run archives");
    }
  }

  // A reference, so the options must outlive the object; outputPathClashes builds and uses it in
  // one expression.
  const BatchOptions& options_;
  std::vector<RunFile> inputs_;
  std::vector<RunFile> outputs_;
  std::vector<std::pair<std::string, fs::path>> cores_;  // as given, real
  std::vector<std::string> pictures_;  // the QC pictures, as named
  std::vector<std::string> problems_;
};

}  // namespace

// Each setting has its own try block, so one that is unavailable does not lose the other. An empty
// archive folder means the current one, while "NULL" leaves the field empty.
RunFiles runFilesFrom(const StackSettings& stack,
                      const ArchiveSettings& archive) {
  RunFiles files;
  try {
    const std::string& folder = archive.archiveFolder.text();
    if (folder != "NULL") files.archiveFolder = folder.empty() ? "." : folder;
  } catch (const SettingUnavailable&) {
  }
  try {
    files.stackTemplate = stack.templateFile.text();
  } catch (const SettingUnavailable&) {
  }
  return files;
}

std::optional<std::string> coreFolderProblem(const std::string& folder) {
  if (folder.empty()) {
    return "an empty core folder name (a blank line in a list of folders?)";
  }
  const StitchPlan plan = planFromImageNames(folder, {}, platformPathRules());
  const std::string log = utf8Text(pathFromUtf8(plan.logPath).filename());
  // The limit is asked for the place where the folder really is, as file systems differ. With a
  // limit of 255, a name of 247 gives a log name of 255 and passes; 248 gives 256 and is refused.
  const std::size_t longest =
      platform::longestFileName(utf8Text(realFolder(pathFromUtf8(folder))));
  const std::size_t length = platform::fileNameLength(log);
  if (length <= longest) return std::nullopt;
  const std::string unit = platform::kFileNameUnit;
  // The suffix is plain ASCII, so its size is the same counted in bytes or in UTF-16 units. It
  // must stay the ending of the plan's log name, or the length reported for the folder is off.
  const std::size_t name = length - kLongestSuffix.size();
  return "core folder name too long: " + folder + " (" + std::to_string(name) +
         " " + unit + ": its batch log " + log + " would have " +
         std::to_string(length) + ", more than the " + std::to_string(longest) +
         " " + unit + " a file name may have there)";
}

std::vector<std::string> outputPathClashes(const BatchOptions& options,
                                           const RunFiles& files) {
  return ClashFinder(options, files).find();
}

}  // namespace pellmora
