#include "stages/stitch/stitch_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "common/folder_listing.h"

namespace pellmora {
namespace {

constexpr std::string_view kImageSuffix = ".jpg";

bool isStitchedImageName(const std::string& name) {
  return name.ends_with(kImageSuffix);
}

// The names of the files (entries that are not folders) directly in
// `folder` that end in ".jpg".
std::vector<std::string> imageNames(const std::string& folder) {
  std::vector<std::string> names;
  for (FolderEntry& entry : folderEntries(folder)) {
    if (isStitchedImageName(entry.name) && !entry.isFolder()) {
      names.push_back(std::move(entry.name));
    }
  }
  return names;
}

// ".jpg" or ".jpeg" in any letter case, but not exactly ".jpg": the suffix
// as written, or "" for any other name.
std::string otherJpegSuffix(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A name without a dot, or whose last dot is its first character, counts as having no suffix.
  if (dot == std::string::npos || dot == 0) return "";
  const std::string suffix = name.substr(dot);
  std::string lower = suffix;
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if ((lower == ".jpg" || lower == ".jpeg") && suffix != kImageSuffix) {
    return suffix;
  }
  return "";
}

}  // namespace

std::string whyNotStitched(const std::string& targetFolder,
                           const std::string& tooFew) {
  std::map<std::string, int> others;  // suffix as written: file count
  int stitchable = 0;
  for (const FolderEntry& entry : folderEntries(targetFolder)) {
    if (entry.isFolder()) continue;
    const std::string& name = entry.name;
    if (isStitchedImageName(name)) ++stitchable;
    const std::string suffix = otherJpegSuffix(name);
    if (!suffix.empty()) ++others[suffix];
  }
  if (others.empty()) return tooFew;
  std::string counts;
  for (const auto& [suffix, count] : others) {
    counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " +
              suffix + (count == 1 ? " file" : " files");
  }
  return (stitchable == 0 ? std::string("no .jpg images") : tooFew) + " (" +
         counts + ": only lower-case .jpg names are stitched)";
}

StitchPlan planFromImageNames(const std::string& targetFolder,
                              std::vector<std::string> imageNames,
                              PathRules rules) {
  // Cuts trailing separators: for "D:/cores/A12/" the last other character is at index 11, so the
  // first 12 characters, "D:/cores/A12", remain. A path of separators alone, or an empty one,
  // gives an empty directory.
  const std::size_t end = targetFolder.find_last_not_of(rules.separators);
  const std::string directory = end == std::string::npos
                                    ? std::string()
                                    : targetFolder.substr(0, end + 1);
  const std::size_t lastSeparator = directory.find_last_of(rules.separators);
  // A path without a separator is its own name, so "A12" leads to "A12/A12.tiff" under the POSIX
  // rules.
  const std::string name = lastSeparator == std::string::npos
                               ? directory
                               : directory.substr(lastSeparator + 1);
  const std::string base = directory + rules.separator + name;

  // Every path starts with the same folder text, so sorting the names sorts
  // the paths: plain character-code order, upper case first, no numbers.
  std::sort(imageNames.begin(), imageNames.end());
  StitchPlan plan;
  for (const std::string& file : imageNames) {
    // The image paths keep the folder text as given, trailing separators included, and join with
    // "/" under either set of rules; only the output paths use the trimmed folder and
    // rules.separator.
    plan.images.push_back(targetFolder + "/" + file);
  }
  plan.outputPath = base + ".tiff";
  plan.logPath = base + "_log.txt";
  return plan;
}

std::optional<StitchPlan> planFolderStitch(const std::string& targetFolder,
                                           PathRules rules) {
  std::vector<std::string> names = imageNames(targetFolder);
  if (names.size() < 2) return std::nullopt;
  return planFromImageNames(targetFolder, std::move(names), rules);
}

}  // namespace pellmora
