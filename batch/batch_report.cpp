/*
 * Builds the JSON report of a run from its records and turns it into text that can carry file
 * names with arbitrary bytes. batchReport assembles the document from the top down, through one
 * helper each for folders, stages, pairs and positions; ordered_json keeps the keys in the order
 * they are added, so the order of the statements is the order in the file. reportText then swaps
 * texts that are not UTF-8 for placeholders, lets the library write the rest, and puts the escaped
 * texts back. writeFileAtomically stores the finished text, and currentRunContext supplies the
 * start time and job ids, so it has to be called when the run begins.
 */
#include "batch/batch_report.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform/calendar.h"
#include "common/temporary_file.h"
#include "common/utf8.h"
#include "common/version.h"

namespace pellmora {
namespace {

// Values that were not measured are left out instead of being written as null, so a reader has to
// test for each key. "suspect" is the exception among the lists: it is written even when empty,
// while "warnings" appears only with content.
nlohmann::ordered_json pairJson(const PairRecord& pair) {
  nlohmann::ordered_json json = {{"first", pair.first},
                                 {"second", pair.second},
                                 {"stitched", pair.stitched}};
  if (pair.xOffset) json["x_offset"] = *pair.xOffset;
  if (pair.yOffset) json["y_offset"] = *pair.yOffset;
  if (!pair.stitched) json["error"] = pair.error;
  if (pair.quality) {
    const PairQuality& q = *pair.quality;
    // Two numbers in braces become a JSON array, first image then second.
    json["keypoints"] = {q.keypoints1, q.keypoints2};
    json["good_matches"] = q.goodMatches;
    if (q.spreadX) json["spread_x"] = *q.spreadX;
    if (q.spreadY) json["spread_y"] = *q.spreadY;
    if (q.overlapFraction) json["overlap"] = *q.overlapFraction;
    if (q.phasePeak) json["phase_peak"] = *q.phasePeak;
    if (q.phaseClarity) json["phase_clarity"] = *q.phaseClarity;
  }
  json["suspect"] = pair.judgement.reasons;
  if (!pair.warnings.empty()) json["warnings"] = pair.warnings;
  if (!pair.method.empty()) json["method"] = pair.method;
  return json;
}

// Per image: its path, and where it went (null when not in the output).
nlohmann::ordered_json positionsJson(const StitchRecord& stitch) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  // `positions` runs parallel to `images`: entry i of one belongs to entry i of the other. at()
  // throws std::out_of_range if there are more positions than images.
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
  // A folder without a stitch record, as in a scan, gets only its path and stages; readers cannot
  // count on "pairs" or "output".
  if (folder.stitch) {
    json["images"] = folder.stitch->images;
    json["output"] = folder.stitch->outputPath;
    json["log"] = folder.stitch->logPath;
    json["output_written"] = folder.stitch->outputWritten;
    // Set to an empty array first, so that a stitch without pairs still shows "pairs": [] and not
    // a missing key. "placements" below works the same way.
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

RunContext currentRunContext() {
  RunContext context;
  const std::time_t now = std::time(nullptr);
  // If the time cannot be broken down, an all-zero tm is used, so a clock problem does not stop
  // the run.
  const std::tm utc = platform::utcFields(now).value_or(std::tm{});
  // The sample text sets the size: 20 characters plus the terminating null. The format fills it
  // exactly for a four-digit year, and a longer format needs a longer sample, or strftime would
  // not fit its result.
  char started[sizeof "2026-05-04T13:02:09Z"];
  std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
  context.started = started;
  for (const auto& [key, variable] :
       {std::pair{"job_id", "SLURM_JOB_ID"},
        std::pair{"array_job_id", "SLURM_ARRAY_JOB_ID"},
        std::pair{"array_task_id", "SLURM_ARRAY_TASK_ID"}}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as not set.
    if (value && *value) context.slurm[key] = value;
  }
  return context;
}

nlohmann::ordered_json batchReport(const BatchOptions& options,
                                   const RunContext& context,
                                   const std::vector<FolderRecord>& folders,
                                   int exitStatus, bool interrupted) {
  nlohmann::ordered_json json = {{"exit_status", exitStatus},
                                 {"interrupted", interrupted},
                                 {"version", pellmoraVersion()},
                                 {"started", context.started}};
  if (!context.slurm.empty()) {
    json["slurm"] = nlohmann::ordered_json::object();
    // The keys are listed here because the map would yield them alphabetically, with "job_id"
    // last. They must match the keys that currentRunContext stores.
    for (const char* key : {"job_id", "array_job_id", "array_task_id"}) {
      const auto id = context.slurm.find(key);
      if (id != context.slurm.end()) json["slurm"][key] = id->second;
    }
  }
  json["options"] = {
      {"scan", options.scan},         {"stack", options.stack},
      {"archive", options.archive},   {"mask", options.mask},
      {"vertical", options.vertical}, {"scale", options.scalePath}};
  json["folders"] = nlohmann::ordered_json::array();
  // Named only when on, so that the default report stays as it was.
  if (options.accurate) json["options"]["accurate"] = true;
  for (const FolderRecord& folder : folders) {
    json["folders"].push_back(folderJson(folder));
  }
  return json;
}

namespace {

// `text` as a JSON string, escaped as nlohmann::json escapes it, with each
// byte outside a valid UTF-8 sequence as \udcXX.
std::string escapedJsonString(std::string_view text) {
  std::string out = "\"";
  char escape[8];
  for (std::size_t at = 0; at < text.size();) {
    // Unsigned, so that a byte such as 0xff prints as "ff"; a negative char would be widened and
    // print too many digits.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8SequenceLength(text, at);
    // Only this one byte is escaped before looking again at the next, so a valid sequence right
    // after a stray byte is still kept whole.
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\udc%02x", c);
      out += escape;
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      out += '\\';
      // Both strings list the characters in the same order: a newline is found at index 2, and
      // index 2 of "bfnrt" is 'n'.
      out += "bfnrt"[std::string_view("\b\f\n\r\t").find(static_cast<char>(c))];
    } else if (c < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
  return out + "\"";
}

// Replaces every text of `json` that is not valid UTF-8 by a placeholder,
// keeping the texts in `replaced`.
void setAsideInvalidTexts(nlohmann::ordered_json& json,
                          const std::string& placeholderStart,
                          std::vector<std::string>& replaced) {
  if (json.is_string()) {
    const std::string& text = json.get_ref<const std::string&>();
    if (!validUtf8(text)) {
      replaced.push_back(text);
      // The number is the text's index in `replaced`, by which reportText finds it again: the
      // first text set aside gets 0.
      json = placeholderStart + std::to_string(replaced.size() - 1) + "\x01";
    }
  } else if (json.is_structured()) {
    // Visits the values of arrays and objects but not the keys, so keys have to be valid UTF-8
    // themselves, as the literal ones above are.
    for (auto& element : json) {
      setAsideInvalidTexts(element, placeholderStart, replaced);
    }
  }
}

}  // namespace

std::string reportText(const nlohmann::ordered_json& report) {
  nlohmann::ordered_json copy = report;
  // The placeholders hold a random number, so that no real text is taken
  // for one.
  std::random_device random;
  const std::string start = "\x01pellmora-" + std::to_string(random()) + "-" +
                            std::to_string(random()) + "-";
  std::vector<std::string> replaced;
  // Has to come before dump, which throws on a text that is not valid UTF-8.
  setAsideInvalidTexts(copy, start, replaced);
  std::string text = copy.dump(2) + "\n";
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    const std::string placeholder =
        nlohmann::ordered_json(start + std::to_string(i) + "\x01").dump();
    const std::size_t at = text.find(placeholder);
    text.replace(at, placeholder.size(), escapedJsonString(replaced[i]));
  }
  return text;
}

void writeFileAtomically(const std::string& path, const std::string& text) {
  try {
    // File system errors derive from std::runtime_error and get the path added as well; other
    // exceptions, such as std::bad_alloc, pass through unchanged.
    replaceFileContents(path, text);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot write report " + path + ": " +
                             error.what());
  }
}

}  // namespace pellmora
