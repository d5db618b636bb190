#include "stages/scan/problem_scan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string_view>

#include "common/folder_listing.h"
#include "image/image_file.h"

namespace pellmora {
namespace {

constexpr double kColourTolerance = 20.0;
constexpr std::string_view kRule = "------------------------------------";

// The names of the entries directly in `folder` for which `keep` holds, in
// name order. std::string compares its characters as unsigned bytes.
template <typename Keep>
std::vector<std::string> sortedEntryNames(const std::string& folder,
                                          Keep keep) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : folderEntries(folder)) {
    if (keep(entry)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool hasJpegSuffix(std::string_view name) {
  constexpr std::string_view suffix = ".jpg";
  if (name.size() < suffix.size()) return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
  });
}

// The count shared by the most folders; among tied counts, the one of the
// earliest folder in `counts`.
int mostFrequentCount(const std::vector<int>& counts) {
  std::map<int, int> folders;
  for (int count : counts) ++folders[count];
  int best = counts.front();
  for (int count : counts) {
    if (folders[count] > folders[best]) best = count;
  }
  return best;
}

void addLine(std::string& report, std::string_view line) {
  report += line;
  report += '\n';
}

}  // namespace

AverageColour Processor::operator()(const std::string& fileName) const {
  const std::string path = stackFolder + "/" + fileName;
  // Read without waiting for a FIFO or device, and sized from its header
  // before anything is decoded; the bytes decode as cv::imread decodes the
  // file, a truncated JPEG included.
  const EncodedImage encoded = readEncodedImage(path);
  refuseOversized(encoded, path, 1, memoryLimit);
  // A turn by the EXIF orientation only moves pixels, so it cannot change
  // the average; skipping it saves a copy of the whole image.
  cv::Mat image;
  try {
    image = cv::imdecode(encoded.bytes,
                         cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception&) {
    // Undecodable: the empty image below says so.
  }
  if (image.empty()) throw std::runtime_error("cannot read image " + path);
  return averageColour(image);
}

FolderScan scanFolder(const std::string& stackFolder, ImagePool& pool,
                      std::uint64_t memoryLimit) {
  const std::vector<std::string> images =
      sortedEntryNames(stackFolder, [](const FolderEntry& entry) {
        return entry.isRegularFile() && hasJpegSuffix(entry.name);
      });
  FolderScan scan;
  scan.fileCount = static_cast<int>(images.size());
  if (images.empty()) return scan;

  const std::vector<AverageColour> averages =
      pool.map(Processor{stackFolder, memoryLimit}, images);
  AverageColour mean = {0, 0, 0};
  for (const AverageColour& average : averages) {
    for (int channel = 0; channel < 3; ++channel)
      mean[channel] += average[channel];
  }
  for (double& channel : mean) channel /= static_cast<double>(averages.size());

  for (std::size_t i = 0; i < images.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      if (std::abs(averages[i][channel] - mean[channel]) > kColourTolerance) {
        scan.problemImages.push_back(images[i]);
        break;
      }
    }
  }
  return scan;
}

void echo(const std::string& text, const OutputSink& print) { print(text); }

CoreScan scanCoreFolder(const std::string& coreFolder, ImagePool& pool) {
  const std::vector<std::string> stackFolders = sortedEntryNames(
      coreFolder, [](const FolderEntry& entry) { return entry.isFolder(); });

  CoreScan scan;
  std::string& report = scan.report;
  const auto problem = [&scan](const std::string& line) {
    addLine(scan.report, line);
    scan.summary.problems.push_back(line);
  };
  addLine(report, "Scanning for problems in: " + coreFolder);
  addLine(report, kRule);
  std::vector<int> counts;
  for (const std::string& name : stackFolders) {
    const std::string stackFolder = coreFolder + "/" + name;
    const FolderScan folderScan = scanFolder(stackFolder, pool);
    counts.push_back(folderScan.fileCount);
    for (const std::string& image : folderScan.problemImages) {
      problem("Problem detected in: " + stackFolder + "/" + image);
    }
  }
  if (stackFolders.size() < 2) {
    problem("Empty Folder: " + coreFolder + "/");
  } else {
    const int expected = mostFrequentCount(counts);
    for (std::size_t i = 0; i < stackFolders.size(); ++i) {
      if (counts[i] != expected) {
        problem("File count mismatch in: " + coreFolder + "/" +
                stackFolders[i]);
      }
    }
  }
  addLine(report, kRule);
  addLine(report, "");
  return scan;
}

StageOutcome scanCore(const std::string& coreFolder, ImagePool& pool,
                      const OutputSink& print) {
  echo(scanCoreFolder(coreFolder, pool).report, print);
  return StageOutcome::succeeded();
}

}  // namespace pellmora
