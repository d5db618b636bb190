// bench_accuracy: how far each placement mode puts the tiles of synthetic
// cores from their true places, and what the accurate mode costs in time
// and memory against the default mode, measured side by side in one run.
//
//   bench_accuracy SCRATCH CORE... [--mask] [--vertical] [--repeats 1]
//
// Each CORE is a folder made by make_core.py (its JPEG tiles and
// truth.json). Both modes stitch it, each run in a process of its own; the
// tiles are then found in the output from their pixels. Per mode: the tiles
// found, the mean and largest error of the step between neighbouring tiles
// (across and down, each by itself, in pixels), the error of the core's whole length (first to
// last tile, across), how the accurate mode placed its pairs, the time (best
// of REPEATS) and peak memory, and their ratios. --mask stitches with "Mask
// Images"; --vertical hands the engine the tiles turned a quarter clockwise,
// as a vertical core's photographs are, with "Vertical Core".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/accuracy/tile_finder.h"
#include "bench/stitch/child_process.h"
#include "image/buffer_pool.h"
#include "stitcher/stitcher.h"

namespace pellmora::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench_accuracy SCRATCH CORE... [--mask] [--vertical] "
    "[--repeats 1]\n"
    "Stitches each core made by make_core.py in both placement modes and\n"
    "reports the tiles' placement errors against truth.json, the time and\n"
    "peak memory of each mode, and their ratios.\n";

struct Settings {
  fs::path scratch;
  std::vector<fs::path> cores;
  bool mask = false;
  bool vertical = false;
  int repeats = 1;
};

Settings parseSettings(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (argument == "--mask") {
      settings.mask = true;
    } else if (argument == "--vertical") {
      settings.vertical = true;
    } else if (argument == "--repeats" && i + 1 < argc) {
      settings.repeats = std::max(1, std::stoi(argv[++i]));
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() < 2) throw std::runtime_error(kUsage);
  settings.scratch = positional[0];
  settings.cores.assign(positional.begin() + 1, positional.end());
  return settings;
}

struct Core {
  std::string name;
  std::vector<std::string> files;  // the tiles as the engine is given them
  std::vector<cv::Point2d> truth;  // each tile's true top-left corner
};

Core readCore(const fs::path& folder, const Settings& settings) {
  nlohmann::json truth;
  std::ifstream(folder / "truth.json") >> truth;
  Core core;
  core.name = folder.filename();
  const fs::path turned = settings.scratch / (core.name + "_turned");
  if (settings.vertical) fs::create_directories(turned);
  for (const auto& tile : truth["tiles"]) {
    const std::string file = tile["files"][0];
    core.truth.emplace_back(tile["x"].get<double>(), tile["y"].get<double>());
    if (!settings.vertical) {
      core.files.push_back(folder / file);
      continue;
    }
    // The engine turns a vertical core's images a quarter counter-clockwise.
    // Kept losslessly, so that the tiles' pixels stay those of truth.json.
    const fs::path copy = (turned / file).replace_extension(".png");
    if (!fs::exists(copy)) {
      cv::Mat image = cv::imread(folder / file);
      cv::rotate(image, image, cv::ROTATE_90_CLOCKWISE);
      cv::imwrite(copy, image, {cv::IMWRITE_PNG_COMPRESSION, 1});
    }
    core.files.push_back(copy);
  }
  return core;
}

// The child's step: stitches with the engine and prints how it went.
int stitchInChild(int argc, char** argv) {
  const std::string mode = argv[2];
  const bool mask = std::string(argv[3]) == "1";
  const bool vertical = std::string(argv[4]) == "1";
  const std::string output = argv[5];
  const std::vector<std::string> images(argv + 6, argv + argc);
  const auto start = std::chrono::steady_clock::now();
  Stitcher stitcher([](const std::string&) {},
                    {.enableMask = mask,
                     .verticalCore = vertical,
                     .placement = mode == "accurate" ? PlacementMode::Accurate
                                                     : PlacementMode::Default});
  const BatchResult result =
      stitcher.stitchFileList(images, output, output + "_log.txt", nullptr);
  std::printf("seconds %.3f\n", std::chrono::duration<double>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
  std::map<std::string, int> methods;
  int failed = 0;
  for (const PairResult& pair : result.pairs) {
    if (!pair.stitched) ++failed;
    if (pair.method) ++methods[placementMethodName(*pair.method)];
  }
  std::printf("failed %d\n", failed);
  for (size_t i = 0; i < result.positions.size(); ++i) {
    if (!result.positions[i]) continue;
    std::printf("position %zu %.4f %.4f\n", i, result.positions[i]->measured.x,
                result.positions[i]->measured.y);
  }
  for (const auto& [name, count] : methods) {
    std::printf("method %s: %d\n", name.c_str(), count);
  }
  return 0;
}

struct ModeRun {
  double seconds = 1e300;
  double peakBytes = 0;
  std::string failed;
  std::string methods;
  // The accurate mode's fractional positions, by tile.
  std::vector<std::optional<cv::Point2d>> measured;
};

ModeRun stitchCore(const Core& core, const std::string& mode,
                   const Settings& settings, const fs::path& output) {
  std::vector<std::string> arguments = {fs::read_symlink("/proc/self/exe"),
                                        "--stitch",
                                        mode,
                                        settings.mask ? "1" : "0",
                                        settings.vertical ? "1" : "0",
                                        output};
  arguments.insert(arguments.end(), core.files.begin(), core.files.end());
  const ChildRun child = runChild(arguments);
  ModeRun run;
  run.seconds = reportedValue(child, "seconds");
  run.peakBytes = child.peakResidentBytes;
  run.failed = std::to_string(static_cast<int>(reportedValue(child, "failed")));
  run.measured.resize(core.files.size());
  std::istringstream lines(child.output);
  for (std::string key; lines >> key;) {
    if (key != "position") {
      lines.ignore(1 << 20, '\n');
      continue;
    }
    size_t index;
    cv::Point2d position;
    lines >> index >> position.x >> position.y;
    run.measured.at(index) = position;
  }
  for (size_t at = child.output.find("method "); at != std::string::npos;
       at = child.output.find("method ", at + 1)) {
    const size_t end = child.output.find('\n', at);
    if (!run.methods.empty()) run.methods += ", ";
    run.methods += child.output.substr(at + 7, end - at - 7);
  }
  return run;
}

struct Errors {
  int found = 0;
  int pairs = 0;  // neighbouring tiles both found
  double mean = 0;
  double largest = 0;
  std::string length = "-";  // first to last tile, across
};

// The errors of the steps between neighbouring tiles at `positions`.
Errors stepErrors(const Core& core,
                  const std::vector<std::optional<cv::Point2d>>& positions) {
  Errors errors;
  double sum = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (positions[i]) ++errors.found;
    if (i == 0 || !positions[i] || !positions[i - 1]) continue;
    const cv::Point2d step = *positions[i] - *positions[i - 1];
    const cv::Point2d error = step - (core.truth[i] - core.truth[i - 1]);
    sum += std::fabs(error.x) + std::fabs(error.y);
    errors.largest = std::max(
        {errors.largest, std::fabs(error.x), std::fabs(error.y)});
    ++errors.pairs;
  }
  if (errors.pairs > 0) errors.mean = sum / (2 * errors.pairs);
  if (!positions.empty() && positions.front() && positions.back()) {
    const double measured = positions.back()->x - positions.front()->x;
    const double truth = core.truth.back().x - core.truth.front().x;
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", measured - truth);
    errors.length = text;
  }
  return errors;
}

// Where the tiles are in the stitched image at `output`.
std::vector<std::optional<cv::Point2d>> placedTiles(const Core& core,
                                                    const fs::path& output,
                                                    bool vertical) {
  const cv::Mat stitched = cv::imread(output, cv::IMREAD_COLOR);
  std::vector<std::optional<cv::Point2d>> placed(core.files.size());
  if (stitched.empty()) return placed;
  std::vector<cv::Mat> tiles;
  for (const std::string& file : core.files) {
    cv::Mat tile = cv::imread(file);
    if (vertical) cv::rotate(tile, tile, cv::ROTATE_90_COUNTERCLOCKWISE);
    tiles.push_back(tile);
  }
  const auto found = findTiles(stitched, tiles, core.truth, 40);
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i]) placed[i] = cv::Point2d(*found[i]);
  }
  return placed;
}

void run(const Settings& settings) {
  fs::create_directories(settings.scratch);
  std::printf("%-12s %-9s %7s | %6s %6s %7s | %6s %6s %7s | %7s %6s  %s\n",
              "core", "mode", "tiles", "mean", "max", "length", "mean", "max",
              "length", "seconds", "peakGB", "failed; placed by");
  std::printf("%-12s %-9s %7s | %-22s | %-22s |\n", "", "", "",
              "placed (whole px)", "measured (fraction)");
  for (const fs::path& folder : settings.cores) {
    const Core core = readCore(folder, settings);
    std::map<std::string, ModeRun> runs;
    for (int repeat = 0; repeat < settings.repeats; ++repeat) {
      for (const std::string mode : {"default", "accurate"}) {
        const ModeRun one = stitchCore(core, mode, settings,
                                       settings.scratch / (mode + ".tiff"));
        ModeRun& best = runs[mode];
        best.peakBytes = std::max(best.peakBytes, one.peakBytes);
        best.seconds = std::min(best.seconds, one.seconds);
        best.failed = one.failed;
        best.methods = one.methods;
        best.measured = one.measured;
      }
    }
    for (const std::string mode : {"default", "accurate"}) {
      const ModeRun& r = runs[mode];
      const Errors placed = stepErrors(
          core, placedTiles(core, settings.scratch / (mode + ".tiff"),
                            settings.vertical));
      // The default mode measures whole pixels: what it placed.
      const Errors measured =
          mode == "default" ? placed : stepErrors(core, r.measured);
      std::printf(
          "%-12s %-9s %3d/%-3zu | %6.3f %6.3f %7s | %6.3f %6.3f %7s | %7.2f "
          "%6.2f  %s; %s\n",
          core.name.c_str(), mode.c_str(), placed.found, core.files.size(),
          placed.mean, placed.largest, placed.length.c_str(), measured.mean,
          measured.largest, measured.length.c_str(), r.seconds,
          r.peakBytes / 1e9, r.failed.c_str(), r.methods.c_str());
    }
    const ModeRun& d = runs["default"];
    const ModeRun& a = runs["accurate"];
    std::printf("%-12s ratios: time %.3f, memory %.3f (+%.3f GB)\n",
                core.name.c_str(), a.seconds / d.seconds,
                a.peakBytes / d.peakBytes, (a.peakBytes - d.peakBytes) / 1e9);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace pellmora::bench

int main(int argc, char** argv) {
  // Time and memory are measured as the programs run the engine.
  pellmora::installEngineAllocatorAndBackend();
  try {
    if (argc >= 6 && std::string(argv[1]) == "--stitch") {
      return pellmora::bench::stitchInChild(argc, argv);
    }
    pellmora::bench::run(pellmora::bench::parseSettings(argc, argv));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_accuracy: %s\n", error.what());
    return 1;
  }
}
