// bench_qc: what the seam checks cost next to the stitch they check.
//
//   bench_qc CORE_FOLDER [--repeats 3]
//
// Stitches the ".jpg" images of CORE_FOLDER (all of them, in name order)
// into a TIFF in the system's temporary folder, then, in the same process
// and on the same CPUs, renders and writes the QC picture of that run, and
// times the pair quality figures on the largest inputs the engine gives them
// (max_features keypoints and as many good matches per strip), once per
// pair. Prints each time, the fastest of REPEATS runs, and the two ratios to
// the stitch. Pin the CPUs to compare machines, e.g.
//   taskset -c 0-3 build/bench/qc/bench_qc /work/scratch/core40
// Make a core with make_core.py (--n 40 --width 6000 --height 4000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/buffer_pool.h"
#include "qc/qc_picture.h"
#include "stitcher/pair_quality.h"
#include "stitcher/stitcher.h"
#include "stitcher/tuning.h"

namespace fs = std::filesystem;

namespace pellmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> coreImages(const fs::path& folder) {
  std::vector<std::string> images;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
      images.push_back(entry.path().string());
    }
  }
  std::sort(images.begin(), images.end());
  if (images.size() < 2) {
    throw std::runtime_error("fewer than two .jpg images in " +
                             folder.string());
  }
  return images;
}

// The figures of `pairs` pairs, each with a full set of keypoints and good
// matches; returns the seconds taken.
double timeQualityFigures(int pairs) {
  const int count = maxFeatures();
  cv::RNG rng(1);
  std::vector<cv::KeyPoint> first, second;
  std::vector<cv::DMatch> matches;
  for (int i = 0; i < count; ++i) {
    first.emplace_back(rng.uniform(0.f, 1000.f), rng.uniform(0.f, 2000.f), 4);
    second.emplace_back(rng.uniform(0.f, 1000.f), rng.uniform(0.f, 2000.f), 4);
    matches.emplace_back(i, i, 1.0f);
  }
  const Clock::time_point start = Clock::now();
  double sink = 0;
  for (int i = 0; i < pairs; ++i) {
    const PairQuality q = pairQuality(matches, first, second);
    sink += *q.spreadX + impliedOverlapFraction(1050, 3000, {2.0, 0.0});
  }
  const double seconds = secondsSince(start);
  if (sink < 0) std::puts("");  // keeps the loop from being left out
  return seconds;
}

int run(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: bench_qc CORE_FOLDER [--repeats 3]\n", stdout);
    return argc < 2 ? 2 : 0;
  }
  const fs::path folder = argv[1];
  int repeats = 3;
  if (argc >= 4 && std::string(argv[2]) == "--repeats") {
    repeats = std::max(1, std::stoi(argv[3]));
  }
  const std::vector<std::string> images = coreImages(folder);
  const fs::path scratch = fs::temp_directory_path() / "bench_qc";
  fs::create_directories(scratch);
  const std::string output = (scratch / "core.tiff").string();
  const std::string log = (scratch / "core_log.txt").string();
  const std::string picture = (scratch / "core_qc.png").string();

  double stitch = 1e300, qc = 1e300, figures = 1e300;
  cv::Size pictureSize;
  std::size_t pairs = 0;
  for (int r = 0; r < repeats; ++r) {
    Stitcher stitcher([](const std::string&) {});
    Clock::time_point start = Clock::now();
    const BatchResult batch =
        stitcher.stitchFileList(images, output, log, nullptr, false, "", false);
    stitch = std::min(stitch, secondsSince(start));
    pairs = batch.pairs.size();

    start = Clock::now();
    const QcCore core{folder.filename().string(), &batch, judgePairs(batch),
                      false};
    writeQcPicture(picture, core);
    qc = std::min(qc, secondsSince(start));
    figures = std::min(figures, timeQualityFigures(static_cast<int>(pairs)));
    if (r == 0) pictureSize = renderQcPicture(core).size();
  }
  std::printf("images %zu pairs %zu\n", images.size(), pairs);
  std::printf("stitch_seconds %.3f\n", stitch);
  std::printf("qc_picture_seconds %.3f\n", qc);
  std::printf("qc_picture_ratio %.4f\n", qc / stitch);
  std::printf("qc_picture_pixels %dx%d (%.1f MB on disk)\n", pictureSize.width,
              pictureSize.height, fs::file_size(picture) / 1e6);
  std::printf("quality_figures_seconds %.6f\n", figures);
  std::printf("quality_figures_ratio %.6f\n", figures / stitch);
  fs::remove_all(scratch);
  return 0;
}

}  // namespace
}  // namespace pellmora::bench

int main(int argc, char** argv) {
  // The stitch it weighs against runs as the programs run it.
  pellmora::installEngineAllocatorAndBackend();
  try {
    return pellmora::bench::run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_qc: %s\n", error.what());
    return 1;
  }
}
