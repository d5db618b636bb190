// Writes a small core for tests and scripts that need real photographs to
// stitch: one long, richly textured picture cut into overlapping tiles.
// Usage:
//   pellmora-test-core FOLDER [TILES] [SEED]
// creates FOLDER and writes FOLDER/img1.jpg ... (TILES tiles, default 4, of
// 400 x 300 pixels, each 250 columns right of the one before). The same
// SEED (default 1) gives the same pictures.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>

#include "testing/textured_core.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTileWidth = 400;
constexpr int kTileHeight = 300;
constexpr int kTileStep = 250;

constexpr const char* kUsage = "usage: pellmora-test-core FOLDER [TILES] [SEED]\n";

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

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::cout << kUsage;
    return 0;
  }
  // A folder name starting with '-' is far more likely a mistyped option.
  if (argc < 2 || argc > 4 || first.empty() || first[0] == '-') {
    std::cerr << kUsage;
    return 2;
  }
  const fs::path folder = first;
  const std::optional<int> tiles = argc > 2 ? wholeNumber(argv[2]) : 4;
  const std::optional<int> seed = argc > 3 ? wholeNumber(argv[3]) : 1;
  if (!tiles || !seed) {
    std::cerr << "pellmora-test-core: TILES and SEED are whole numbers\n" << kUsage;
    return 2;
  }
  if (*tiles < 2) {
    std::cerr << "pellmora-test-core: at least 2 tiles\n";
    return 2;
  }
  fs::create_directories(folder);
  const int columns = kTileStep * (*tiles - 1) + kTileWidth;
  // Two shapes for every column.
  const cv::Mat core = pellmora::texturedCore(
      {columns, kTileHeight}, *seed, 2 * columns);
  for (int tile = 0; tile < *tiles; ++tile) {
    const fs::path path = folder / ("img" + std::to_string(tile + 1) + ".jpg");
    const cv::Mat part =
        core(cv::Rect(tile * kTileStep, 0, kTileWidth, kTileHeight));
    if (!cv::imwrite(path.string(), part, {cv::IMWRITE_JPEG_QUALITY, 95})) {
      std::cerr << "pellmora-test-core: cannot write " << path.string() << "\n";
      return 1;
    }
  }
  return 0;
}
