#include "batch/batch_report.h"

#include <stdexcept>

#include "common/temporary_file.h"

namespace pellmora {
namespace {

nlohmann::ordered_json pairJson(const PairRecord& pair) {
  nlohmann::ordered_json json = {{"first", pair.first},
                                 {"second", pair.second},
                                 {"stitched", pair.stitched}};
  if (pair.xOffset) json["x_offset"] = *pair.xOffset;
  if (pair.yOffset) json["y_offset"] = *pair.yOffset;
  if (!pair.stitched) json["error"] = pair.error;
  if (pair.quality) {
    const PairQuality& q = *pair.quality;
    json["keypoints"] = {q.keypoints1, q.keypoints2};
    json["good_matches"] = q.goodMatches;
    if (q.spreadX) json["spread_x"] = *q.spreadX;
    if (q.spreadY) json["spread_y"] = *q.spreadY;
    if (q.overlapFraction) json["overlap"] = *q.overlapFraction;
  }
  json["suspect"] = pair.suspect;
  if (!pair.method.empty()) json["method"] = pair.method;
  return json;
}

// Per image: its path, and where it went (null when not in the output).
nlohmann::ordered_json positionsJson(const StitchRecord& stitch) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < stitch.positions.size(); ++i) {
    nlohmann::ordered_json entry = {{"image", stitch.images.at(i)}};
    if (const auto& at = stitch.positions[i]) {
      entry["measured"] = {at->measuredX, at->measuredY};
      entry["placed"] = {at->placedX, at->placedY};
    } else {
      entry["measured"] = nullptr;
      entry["placed"] = nullptr;
    }
    json.push_back(std::move(entry));
  }
  return json;
}

nlohmann::ordered_json stageJson(const StageRecord& stage) {
  nlohmann::ordered_json json = {{"stage", stageName(stage.stage)},
                                 {"status", statusName(stage.status)},
                                 {"seconds", stage.seconds}};
  if (!stage.message.empty()) json["message"] = stage.message;
  return json;
}

nlohmann::ordered_json folderJson(const FolderRecord& folder) {
  nlohmann::ordered_json json = {{"folder", folder.folder},
                                 {"stages", nlohmann::ordered_json::array()}};
  for (const StageRecord& stage : folder.stages) {
    json["stages"].push_back(stageJson(stage));
  }
  if (folder.stitch) {
    json["images"] = folder.stitch->images;
    json["output"] = folder.stitch->outputPath;
    json["log"] = folder.stitch->logPath;
    json["output_written"] = folder.stitch->outputWritten;
    json["pairs"] = nlohmann::ordered_json::array();
    for (const PairRecord& pair : folder.stitch->pairs) {
      json["pairs"].push_back(pairJson(pair));
    }
    json["pairs_failed"] = folder.stitch->pairsFailed();
    json["pairs_suspect"] = folder.stitch->pairsSuspect();
    json["placements"] = nlohmann::ordered_json::array();
    for (const ImagePlacement& placed : folder.stitch->placements) {
      json["placements"].push_back(
          {{"image", placed.path}, {"x", placed.x}, {"y", placed.y}});
    }
    if (!folder.stitch->qcPicturePath.empty()) {
      json["qc_picture"] = folder.stitch->qcPicturePath;
    }
    if (!folder.stitch->positions.empty()) {
      json["positions"] = positionsJson(*folder.stitch);
    }
  }
  return json;
}

}  // namespace

nlohmann::ordered_json batchReport(const BatchOptions& options,
                                   const std::vector<FolderRecord>& folders,
                                   int exitStatus, bool interrupted) {
  nlohmann::ordered_json json = {{"exit_status", exitStatus},
                                 {"interrupted", interrupted},
                                 {"options",
                                  {{"scan", options.scan},
                                   {"stack", options.stack},
                                   {"archive", options.archive},
                                   {"mask", options.mask},
                                   {"vertical", options.vertical},
                                   {"scale", options.scalePath}}},
                                 {"folders", nlohmann::ordered_json::array()}};
  // Named only when on, so that the default report stays as it was.
  if (options.accurate) json["options"]["accurate"] = true;
  for (const FolderRecord& folder : folders) {
    json["folders"].push_back(folderJson(folder));
  }
  return json;
}

void writeFileAtomically(const std::string& path, const std::string& text) {
  try {
    replaceFileContents(path, text);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot write report " + path + ": " +
                             error.what());
  }
}

}  // namespace pellmora
