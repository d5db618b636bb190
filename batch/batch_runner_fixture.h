// What the end-to-end tests of pellmora-batch share: small synthetic cores
// made in a folder of the test's own, a run of the real executable there,
// and readings of what it printed and wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/system.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"
#include "testing/textured_core.h"

namespace pellmora {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kTileWidth = 400;
constexpr int kTileHeight = 300;
constexpr int kTileStep = 250;  // 150 columns of overlap, more than the strip

// A long, richly textured core; tile i is its columns from i * kTileStep.
inline const cv::Mat& longCore() {
  static const cv::Mat core =
      texturedCore({kTileStep * 5 + kTileWidth, kTileHeight}, 12345, 1500);
  return core;
}

// Tile `tile` of the long core; `standing` turns it a quarter turn clockwise,
// as a camera would see a core lying top to bottom.
inline void writeTile(const fs::path& path, int tile, bool standing = false) {
  cv::Mat part =
      longCore()(cv::Rect(tile * kTileStep, 0, kTileWidth, kTileHeight));
  if (standing) cv::rotate(part, part, cv::ROTATE_90_CLOCKWISE);
  ASSERT_TRUE(cv::imwrite(path.string(), part, {cv::IMWRITE_JPEG_QUALITY, 95}))
      << path;
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as written with the system's line ends, which are to be all its
// line ends, with "\n" for each.
inline std::string withNewlines(const std::string& text) {
  const std::string_view end = platform::kLineEnd;
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, end.size(), end) == 0) {
      result += '\n';
      at += end.size();
    } else {
      EXPECT_NE(text[at], '\n') << "a line end not the system's in " << text;
      result += text[at++];
    }
  }
  return result;
}

// A text file the program writes (a batch log), with "\n" for its line ends.
inline std::string readLog(const fs::path& path) {
  return withNewlines(readText(path));
}

// `folder` and `name` joined as the program joins the paths of what it
// writes: with the system's separator.
inline std::string joined(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct RunResult {
  int status = -1;  // as ChildProcess::wait gives it
  std::string out;
  std::string err;
};

class BatchRunner : public testing::Test {
 protected:
  void SetUp() override {
    writeConfig(
        "[General]\nBrowsePath = .\nArchivePath = archive\n"
        "[Processing]\nCoreCount = 2\n");
  }

  void writeConfig(const std::string& text) {
    std::ofstream(root_ / "config.ini") << text;
  }

  // A core folder holding tiles `tiles[i]` under `names[i]`.
  fs::path makeCore(const std::string& name,
                    const std::vector<std::pair<std::string, int>>& tiles) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    for (const auto& [file, tile] : tiles) {
      fs::create_directories((folder / file).parent_path());
      writeTile(folder / file, tile);
    }
    return folder;
  }

  // Runs pellmora-batch with `arguments` in the run's folder; what it
  // prints is text, with "\n" for the system's line ends.
  RunResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PELLMORA_BATCH_EXECUTABLE);
    const SeparateOutputs run = runProcessApart(std::move(arguments), root_);
    return RunResult{run.status, withNewlines(run.output),
                     withNewlines(run.error)};
  }

  json report(const std::string& name = "run.json") {
    return json::parse(readText(root_ / name));
  }

  TemporaryFolder folder_;
  const fs::path root_ = folder_.path();
};

inline bool hasControlCharacters(const std::string& text) {
  return text.find_first_of("\r\x1b") != std::string::npos;
}

// The pairs as the batch log tells them: paths, offsets and failure.
inline json pairsOfLog(const std::string& log) {
  json pairs = json::array();
  const std::string stitching = "Stitching Image ";
  const std::string error = "Error stitching ";
  for (const std::string& line : linesOf(log)) {
    if (line.starts_with(stitching)) {
      const std::string paths = line.substr(stitching.size());
      const std::size_t and_ = paths.find(" and ");
      pairs.push_back({{"first", paths.substr(0, and_)},
                       {"second", paths.substr(and_ + 5)},
                       {"stitched", true}});
    } else if (line.starts_with("\t- X Offset found: ")) {
      pairs.back()["x_offset"] = std::stod(line.substr(19));
    } else if (line.starts_with("\t- Y Offset found: ")) {
      pairs.back()["y_offset"] = std::stod(line.substr(19));
    } else if (line.starts_with(error)) {
      pairs.back()["stitched"] = false;
    }
  }
  return pairs;
}

// The report's pairs without their failure reasons, which the log does not
// hold.
inline json pairsOfReport(const json& folder) {
  json pairs = folder.at("pairs");
  for (json& pair : pairs) {
    for (const char* key : {"error", "keypoints", "good_matches", "spread_x",
                            "spread_y", "overlap", "suspect"}) {
      pair.erase(key);
    }
  }
  return pairs;
}

// A core whose third image is damaged (random bytes): the pair that needs it
// fails, and so may the next, whose images do not overlap; the first pair
// that stitches after a failure joins images that do not overlap either.
// The run must flag exactly the failed pairs and that false contact.
class DamagedCore : public BatchRunner {
 protected:
  fs::path makeDamagedCore() {
    const fs::path core = makeCore("C1", {{"a.jpg", 0},
                                          {"b.jpg", 1},
                                          {"c.jpg", 2},
                                          {"d.jpg", 3},
                                          {"e.jpg", 4},
                                          {"f.jpg", 5}});
    cv::RNG rng(3);
    std::string noise(readText(core / "c.jpg").size(), '\0');
    for (char& c : noise) c = static_cast<char>(rng.uniform(0, 256));
    std::ofstream(core / "c.jpg", std::ios::binary) << noise;
    return core;
  }
};

}  // namespace pellmora
