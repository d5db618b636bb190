/*
 * Turns one folder of exposures into one image file. The work goes from cheap to costly: headers
 * are read first, their sizes give the memory to reserve, and only then are files decoded,
 * aligned, fused and encoded. A damaged exposure is dropped with a warning at the header or at
 * decoding, so the checks for an empty list and for equal sizes run after both steps. Other errors
 * leave as exceptions, before the result is written.
 */
#include "stacker/stack_folder.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/folder_listing.h"
#include "common/path_text.h"
#include "image/image_file.h"
#include "stacker/exposure_alignment.h"
#include "stacker/focus_fusion.h"
#include "stacker/jpeg_codec.h"
#include "stacker/output_file.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// One exposure as it passes through the stages: path, file size and header size are filled first,
// the file's bytes and the decoded image only after the reservation. An empty image means that
// decoding failed.
struct Exposure {
  std::string path;
  std::size_t fileSize = 0;
  cv::Size size;
  std::vector<unsigned char> jpeg;
  cv::Mat image;
};

std::string sizeText(cv::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The size of the JPEG image `path` of `fileSize` bytes, from the start of
// the file where its header lies, or from the whole file when the header is
// longer (a large embedded preview). Throws DamagedJpeg.
cv::Size headerSize(const std::string& path, std::size_t fileSize) {
  constexpr std::size_t kHeaderRead = 256 * 1024;
  try {
    return jpegSize(readFileStart(path, kHeaderRead), path);
  } catch (const DamagedJpeg&) {
    // A file of at most 262144 bytes was already read whole, so a second try could only fail
    // again.
    if (fileSize <= kHeaderRead) throw;
    return jpegSize(readFileBytes(path), path);
  }
}

// The exposures whose files can be read and whose headers are sound, with
// their sizes; their contents are read later, once memory is reserved.
std::vector<Exposure> exposureHeaders(const std::string& source,
                                      const OutputSink& warn) {
  std::vector<Exposure> exposures;
  for (const std::string& path : exposureFiles(source)) {
    std::error_code error;
    const auto fileSize = fs::file_size(pathFromUtf8(path), error);
    // Unlike a damaged header, a file whose size cannot be read fails the whole folder.
    if (error) throw std::runtime_error("cannot read " + path);
    try {
      exposures.push_back({path, fileSize, headerSize(path, fileSize), {}, {}});
    } catch (const DamagedJpeg& damage) {
      warn(std::string(damage.what()) + "; left out");
    }
  }
  return exposures;
}

// Compares each exposure with the first and names the first pair that differs. An empty list
// passes, so callers check for that themselves.
void requireOneSize(const std::vector<Exposure>& exposures,
                    const std::string& source) {
  for (const Exposure& exposure : exposures) {
    if (exposure.size != exposures.front().size) {
      throw std::runtime_error(
          source + ": exposures of different sizes: " +
          utf8Text(pathFromUtf8(exposures.front().path).filename()) + " is " +
          sizeText(exposures.front().size) + ", " +
          utf8Text(pathFromUtf8(exposure.path).filename()) + " is " +
          sizeText(exposure.size));
    }
  }
}

// Reads and decodes every exposure; the damaged ones are left out with a
// message.
void decodeExposures(std::vector<Exposure>& exposures, const OutputSink& warn) {
  // One slot per exposure lets the parallel tasks record failures without a lock, and the warnings
  // then come out in file order.
  std::vector<std::string> damage(exposures.size());
  tbb::parallel_for(std::size_t{0}, exposures.size(), [&](std::size_t i) {
    try {
      exposures[i].jpeg = readFileBytes(exposures[i].path);
      // Only DamagedJpeg is caught here; any other exception leaves the parallel loop and ends the
      // folder.
      exposures[i].image = decodeJpeg(exposures[i].jpeg, exposures[i].path);
    } catch (const DamagedJpeg& failure) {
      damage[i] = failure.what();
    }
  });
  for (const std::string& message : damage) {
    if (!message.empty()) warn(message + "; left out");
  }
  // A failed decode never assigned its image, so an empty one marks the damaged. Removal waits
  // until the loop is over because the tasks find their exposure by index.
  std::erase_if(exposures, [](const Exposure& exposure) {
    return exposure.image.empty();
  });
}

// Per exposure, the warp laying it over the middle one, or none.
std::vector<std::optional<cv::Matx23d>> alignExposures(
    const std::vector<Exposure>& exposures, MotionModel model,
    const OutputSink& warn) {
  // An empty entry means that the exposure is used as it is; with MotionModel::none all entries
  // stay empty.
  std::vector<std::optional<cv::Matx23d>> warps(exposures.size());
  if (model == MotionModel::none) return warps;
  std::vector<AlignmentImage> reduced(exposures.size());
  // The reduced images are made in parallel, each task writing only its own element.
  tbb::parallel_for(std::size_t{0}, exposures.size(), [&](std::size_t i) {
    reduced[i] = alignmentImage(exposures[i].image);
  });
  // Index 2 of five exposures, index 1 of two. It counts the exposures left after the damaged ones
  // went, so a dropped file can move the reference.
  const std::size_t reference = exposures.size() / 2;
  // One after the other: each estimate works in some 45 MB of its own.
  std::vector<AlignmentEstimate> estimates(exposures.size());
  for (std::size_t i = 0; i < exposures.size(); ++i) {
    if (i != reference) {
      estimates[i] = estimateAlignment(reduced[reference], reduced[i], model);
    }
  }
  for (std::size_t i = 0; i < exposures.size(); ++i) {
    if (estimates[i].outcome == AlignmentOutcome::corrected) {
      warps[i] = estimates[i].warp;
    } else if (estimates[i].outcome == AlignmentOutcome::implausible) {
      warn(exposures[i].path + " could not be aligned; used as it is");
    }
  }
  return warps;
}

}  // namespace

std::vector<std::string> exposureFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const FolderEntry& entry : folderEntries(folder, "stack folder")) {
    const fs::path name = pathFromUtf8(entry.name);
    if (entry.isRegularFile() && name.extension() == ".jpg") {
      files.push_back(utf8Text(pathFromUtf8(folder) / name));
    }
  }
  // The order decides which exposure is the middle one. It goes by character, not by number:
  // E10.jpg sorts before E2.jpg.
  std::sort(files.begin(), files.end());
  return files;
}

std::string stackFolderName(const std::string& source) {
  fs::path path = pathFromUtf8(source).lexically_normal();
  // A path that ends in a separator has no file name: "/cores/C12/S0003/" becomes
  // "/cores/C12/S0003" here, and its last part is then the name.
  if (!path.has_filename()) path = path.parent_path();
  return utf8Text(path.filename());
}

StackedFolder stackFolder(const std::string& source,
                          const StackingScript& script, MemoryBudget& budget,
                          const OutputSink& warn) {
  std::vector<Exposure> exposures = exposureHeaders(source, warn);
  if (exposures.empty()) {
    throw std::runtime_error(source + ": no readable .jpg exposures");
  }
  requireOneSize(exposures, source);
  const cv::Size size = exposures.front().size;
  const std::size_t imageBytes = static_cast<std::size_t>(size.area()) * 3;
  // Three bytes per pixel for each exposure and for the result, plus the files' bytes. Five
  // exposures of 160x120 take 6 * 57600 = 345600 bytes and their file sizes.
  std::size_t reserved = (exposures.size() + 1) * imageBytes;
  for (const Exposure& exposure : exposures) reserved += exposure.fileSize;
  // Waits here until the budget has room, and holds the bytes until this function returns or
  // throws. Decoding must not move above this line.
  const MemoryBudget::Reservation reservation(budget, reserved);

  decodeExposures(exposures, warn);
  if (exposures.empty()) {
    throw std::runtime_error(source + ": no readable .jpg exposures");
  }
  // Turned by their EXIF orientations, the sizes may differ after all.
  for (Exposure& exposure : exposures) exposure.size = exposure.image.size();
  // Two files of 160x120 by their headers differ here when only one has a quarter turn: 160x120
  // against 120x160.
  requireOneSize(exposures, source);
  const StackedFolder stacked{
      static_cast<int>(exposures.size()),
      outputFileName(script.outputName, stackFolderName(source))};
  // Also the case when damage left only one of several. The file's own bytes are written, so
  // nothing is lost to a second compression and its EXIF data stays.
  if (exposures.size() == 1) {
    writeFileReplacing(script.outputFolder, stacked.outputName,
                       exposures.front().jpeg);
    return stacked;
  }
  std::vector<cv::Mat> images;
  for (Exposure& exposure : exposures) {
    // Copying a cv::Mat shares its pixels, so this list costs no second set of images.
    images.push_back(exposure.image);
    exposure.jpeg = {};
  }
  const auto warps =
      alignExposures(exposures, motionModel(script.alignment), warn);
  cv::Mat fused = fuseExposures(images, warps);
  // Both lists refer to the same pixels, so both must be emptied before encoding for that memory
  // to be freed.
  exposures.clear();
  images.clear();
  const std::vector<unsigned char> jpeg = encodeJpeg(fused, script.quality);
  fused.release();
  writeFileReplacing(script.outputFolder, stacked.outputName, jpeg);
  return stacked;
}

}  // namespace pellmora
