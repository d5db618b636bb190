// Writes a small core for tests and scripts that need real photographs to
// stitch: one long, richly textured picture cut into overlapping tiles.
// Usage:
//   pellmora-test-core FOLDER [TILES] [SEED] [--drift ROWS] [--vertical]
// creates FOLDER and writes FOLDER/img1.jpg ... (TILES tiles, default 4, of
// 400 x 300 pixels, each 250 columns right of the one before, and with
// --drift ROWS rows lower; a negative ROWS climbs). With --vertical every
// tile is turned a quarter turn clockwise, as a camera over an upright core
// sees it ("Vertical Core" turns it back). The same arguments give the same
// pictures. FOLDER is UTF-8, on Windows too.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform/process.h"
#include "image/worker_threads.h"
#include "testing/textured_core.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTileWidth = 400;
constexpr int kTileHeight = 300;
constexpr int kTileStep = 250;

constexpr const char* kUsage =
    "usage: pellmora-test-core FOLDER [TILES] [SEED] [--drift ROWS] "
    "[--vertical]\n";

// A whole decimal number, or nothing.
std::optional<int> wholeNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

struct CoreOptions {
  std::string folder;
  int tiles = 4;
  int seed = 1;
  int drift = 0;
  bool vertical = false;
};

// The options, or nothing after printing why not to standard error.
std::optional<CoreOptions> parsed(const std::vector<std::string>& arguments) {
  CoreOptions options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--vertical") {
      options.vertical = true;
    } else if (argument == "--drift") {
      const std::optional<int> drift =
          i + 1 < arguments.size() ? wholeNumber(arguments[++i]) : std::nullopt;
      if (!drift) {
        std::cerr << "pellmora-test-core: --drift takes a whole number\n"
                  << kUsage;
        return std::nullopt;
      }
      options.drift = *drift;
    } else if (argument.starts_with('-') && !positional.empty()) {
      std::cerr << "pellmora-test-core: unknown option " << argument << "\n"
                << kUsage;
      return std::nullopt;
    } else {
      positional.push_back(argument);
    }
  }
  // A folder name starting with '-' is far more likely a mistyped option.
  if (positional.empty() || positional.size() > 3 || positional[0].empty() ||
      positional[0][0] == '-') {
    std::cerr << kUsage;
    return std::nullopt;
  }
  options.folder = positional[0];
  const std::optional<int> tiles =
      positional.size() > 1 ? wholeNumber(positional[1]) : 4;
  const std::optional<int> seed =
      positional.size() > 2 ? wholeNumber(positional[2]) : 1;
  if (!tiles || !seed) {
    std::cerr << "pellmora-test-core: TILES and SEED are whole numbers\n"
              << kUsage;
    return std::nullopt;
  }
  if (*tiles < 2) {
    std::cerr << "pellmora-test-core: at least 2 tiles\n";
    return std::nullopt;
  }
  options.tiles = *tiles;
  options.seed = *seed;
  return options;
}

bool writeJpeg(const fs::path& path, const cv::Mat& image) {
  std::vector<uchar> bytes;
  if (!cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, 95})) {
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const pellmora::WorkerThreadsEndWithMain workerThreads;
  const std::vector<std::string> arguments =
      pellmora::platform::commandLineArguments(argc, argv);
  if (!arguments.empty() &&
      (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  const std::optional<CoreOptions> options = parsed(arguments);
  if (!options) return 2;
  const fs::path folder = pellmora::pathFromUtf8(options->folder);
  fs::create_directories(folder);
  const int columns = kTileStep * (options->tiles - 1) + kTileWidth;
  const int climb = std::abs(options->drift) * (options->tiles - 1);
  // Two shapes for every column.
  const cv::Mat core = pellmora::texturedCore({columns, kTileHeight + climb},
                                              options->seed, 2 * columns);
  for (int tile = 0; tile < options->tiles; ++tile) {
    const fs::path path = folder / ("img" + std::to_string(tile + 1) + ".jpg");
    const int row = options->drift >= 0 ? tile * options->drift
                                        : climb + tile * options->drift;
    cv::Mat part =
        core(cv::Rect(tile * kTileStep, row, kTileWidth, kTileHeight));
    if (options->vertical) cv::rotate(part, part, cv::ROTATE_90_CLOCKWISE);
    if (!writeJpeg(path, part)) {
      std::cerr << "pellmora-test-core: cannot write "
                << pellmora::utf8Text(path) << "\n";
      return 1;
    }
  }
  return 0;
}
