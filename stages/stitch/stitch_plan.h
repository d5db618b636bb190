// What the stitch stage makes of one core folder before it stitches: the
// ".jpg" images directly in it, in name order, and the paths of the output
// image and the batch log, both named after the folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/system.h"

namespace pellmora {

struct StitchPlan {
  std::vector<std::string> images;  // "<targetFolder>/<name>", in name order
  std::string outputPath;           // "<folder><separator><name>.tiff"
  std::string logPath;              // "<folder><separator><name>_log.txt"
};

// How a folder path is taken apart and the output paths joined: the
// characters that separate a path's components, and the one that joins the
// output names to the folder.
struct PathRules {
  std::string_view separators;
  char separator;
};
inline constexpr PathRules kWindowsPaths{"/\\", '\\'};
inline constexpr PathRules kPosixPaths{"/", '/'};

// The rules of the platform the program runs on.
constexpr PathRules platformPathRules() {
  return platform::kWindows ? kWindowsPaths : kPosixPaths;
}

// The plan for `targetFolder` holding the images `imageNames` (file names,
// in any order), its name being the last component of `targetFolder`
// without trailing separators.
StitchPlan planFromImageNames(const std::string& targetFolder,
                              std::vector<std::string> imageNames,
                              PathRules rules);

// The plan for `targetFolder`, or nothing when it holds fewer than two files
// whose names end in ".jpg" exactly (case-sensitive; folders never count).
// Throws std::runtime_error naming the folder when it cannot be listed.
std::optional<StitchPlan> planFolderStitch(
    const std::string& targetFolder, PathRules rules = platformPathRules());

// Why `targetFolder` is not stitched when it holds fewer than two ".jpg"
// files: `tooFew` alone, or, when it holds JPEG files named otherwise
// (".JPG", ".jpeg", ...), "no .jpg images" or `tooFew` followed by, e.g.,
// " (10 .JPG files: only lower-case .jpg names are stitched)". Throws as
// planFolderStitch does.
std::string whyNotStitched(const std::string& targetFolder,
                           const std::string& tooFew);

}  // namespace pellmora
