// Writes a small core for tests and scripts that need real photographs to
// stitch: one long, richly textured picture cut into overlapping tiles.
// Usage:
//   pellmora-test-core FOLDER [TILES] [SEED]
// creates FOLDER and writes FOLDER/img1.jpg ... (TILES tiles, default 4, of
// 400 x 300 pixels, each 250 columns right of the one before). The same
// SEED (default 1) gives the same pictures.
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "testing/textured_core.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTileWidth = 400;
constexpr int kTileHeight = 300;
constexpr int kTileStep = 250;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: pellmora-test-core FOLDER [TILES] [SEED]\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const int tiles = argc > 2 ? std::stoi(argv[2]) : 4;
  const int seed = argc > 3 ? std::stoi(argv[3]) : 1;
  if (tiles < 2) {
    std::cerr << "pellmora-test-core: at least 2 tiles\n";
    return 2;
  }
  fs::create_directories(folder);
  const int columns = kTileStep * (tiles - 1) + kTileWidth;
  // Two shapes for every column.
  const cv::Mat core = pellmora::texturedCore(
      {columns, kTileHeight}, seed, 2 * columns);
  for (int tile = 0; tile < tiles; ++tile) {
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
