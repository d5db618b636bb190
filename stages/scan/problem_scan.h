// The problem scan of a core folder: in each stack folder (every immediate
// subfolder, hidden ones included) it looks for images whose average colour
// strays from the folder's mean, and it finds stack folders whose number of
// images differs from the most frequent one. Names and paths are sorted by
// plain byte comparison; paths are joined with "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform/memory_limit.h"
#include "common/output.h"
#include "pipeline/core_outcome.h"
#include "pipeline/stage_outcome.h"
#include "stages/scan/average_colour.h"
#include "stages/scan/image_pool.h"

namespace pellmora {

// Reads one image of one stack folder and returns its average colour. Holds
// nothing but the folder's path and the memory an image may take, so one
// instance serves every image of the folder on any worker.
struct Processor {
  std::string stackFolder;
  std::uint64_t memoryLimit = platform::processMemoryLimit();  // bytes

  // The average colour of the image stackFolder + "/" + fileName. Throws
  // std::runtime_error naming the file when it cannot be read as an image,
  // is not a regular file, or its header gives a size whose decoded pixels
  // need more than memoryLimit (with the size and the need).
  AverageColour operator()(const std::string& fileName) const;
};

// What the scan of one stack folder found.
struct FolderScan {
  std::vector<std::string> problemImages;  // file names, in name order
  int fileCount = 0;                       // number of JPEG images
};

// Scans the JPEG images directly in `stackFolder` (regular files whose names
// end with ".jpg" in any letter case) on `pool`: a problem image differs from
// the folder's mean colour by more than 20 in some channel. Throws
// std::runtime_error naming the folder or file that cannot be listed or read
// (see Processor for `memoryLimit`).
FolderScan scanFolder(const std::string& stackFolder, ImagePool& pool,
                      std::uint64_t memoryLimit = platform::processMemoryLimit());

// Hands `text` to `print` as one message, which the sink ends with one line
// break (standardOutput() writes both in a single write).
void echo(const std::string& text, const OutputSink& print);

// The report of a core folder's scan, and its lines that name a problem.
struct CoreScan {
  std::string report;
  ScanSummary summary;
};

// Scans every stack folder of `coreFolder` and makes its report, as scanCore
// prints it. Throws as scanCore does.
CoreScan scanCoreFolder(const std::string& coreFolder, ImagePool& pool);

// Scans every stack folder of `coreFolder` and prints the whole report with
// one echo. Where several file counts are shared by the largest number of
// stack folders, the count of the first such folder in name order is the
// most frequent count. On failure throws std::runtime_error naming the folder
// or file, and prints nothing.
StageOutcome scanCore(const std::string& coreFolder, ImagePool& pool,
                      const OutputSink& print);

}  // namespace pellmora
