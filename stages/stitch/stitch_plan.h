// What the stitch stage makes of one core folder before it stitches: the
// ".jpg" images directly in it, in name order, and the paths of the output
// image and the batch log, both named after the folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellmora {

struct StitchPlan {
  std::vector<std::string> images;  // "<targetFolder>/<name>", in name order
  std::string outputPath;           // "<folder><separator><name>.tiff"
  std::string logPath;              // "<folder><separator><name>_log.txt"
};

// The plan for `targetFolder`, or nothing when it holds fewer than two files
// whose names end in ".jpg" exactly (case-sensitive; folders never count).
// Throws std::runtime_error naming the folder when it cannot be listed.
std::optional<StitchPlan> planFolderStitch(const std::string& targetFolder);

// Why `targetFolder` is not stitched when it holds fewer than two ".jpg"
// files: `tooFew` alone, or, when it holds JPEG files named otherwise
// (".JPG", ".jpeg", ...), "no .jpg images" or `tooFew` followed by, e.g.,
// " (10 .JPG files: only lower-case .jpg names are stitched)". Throws as
// planFolderStitch does.
std::string whyNotStitched(const std::string& targetFolder,
                           const std::string& tooFew);

}  // namespace pellmora
