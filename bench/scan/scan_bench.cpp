// Times the problem scan of one core folder with the image pool at its full
// size against a pool of one worker, then four scans of the same core sharing
// the full pool at once, and prints the figures. Run on demand:
//   pellmora_bench_scan CORE_FOLDER [REPEATS]
// A core to scan can be made with the synthetic core generator, e.g.
//   make_core.py OUT --n 40 --width 6000 --height 4000 --stacks 5
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "stages/scan/average_colour.h"
#include "stages/scan/image_pool.h"
#include "stages/scan/problem_scan.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The JPEG images the scan reads: those directly in the stack folders.
std::vector<std::string> imagesOf(const std::string& core) {
  std::vector<std::string> images;
  for (const fs::directory_entry& folder : fs::directory_iterator(core)) {
    if (!folder.is_directory()) continue;
    for (const fs::directory_entry& file :
         fs::directory_iterator(folder.path())) {
      std::string name = file.path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(c));
      if (file.is_regular_file() && name.ends_with(".jpg")) {
        images.push_back(file.path().string());
      }
    }
  }
  return images;
}

// The fastest of `repeats` scans of `core` on `pool`, in seconds.
double bestScanSeconds(const std::string& core, pellmora::ImagePool& pool,
                       int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const Clock::time_point start = Clock::now();
    pellmora::scanCore(core, pool, [](const std::string&) {});
    best = std::min(best, secondsSince(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORE_FOLDER [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string core = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  try {
    const std::vector<std::string> images = imagesOf(core);
    if (images.empty()) throw std::runtime_error("no stack images in " + core);
    const int count = static_cast<int>(images.size());

    pellmora::ImagePool pool;
    pellmora::ImagePool single(1);
    std::printf("core %s: %d images; pool of %d workers\n", core.c_str(), count,
                pool.workerCount());

    // The report, once; this scan also brings the files into the page cache.
    pellmora::scanCore(core, pool, pellmora::standardOutput());

    const cv::Mat sample = cv::imread(images.front(), cv::IMREAD_COLOR);
    Clock::time_point start = Clock::now();
    cv::imread(images.front(), cv::IMREAD_COLOR);
    const double readSeconds = secondsSince(start);
    start = Clock::now();
    pellmora::averageColour(sample);
    const double averageSeconds = secondsSince(start);
    std::printf("one %dx%d image: read %.3f s, average %.3f s\n", sample.cols,
                sample.rows, readSeconds, averageSeconds);

    const double pooled = bestScanSeconds(core, pool, repeats);
    const double alone = bestScanSeconds(core, single, 1);
    std::printf("pool of %d: %.2f s, %.1f images/s\n", pool.workerCount(),
                pooled, count / pooled);
    std::printf("one worker: %.2f s, %.1f images/s\n", alone, count / alone);
    std::printf("speed-up of the pool over one worker: %.2f\n", alone / pooled);

    constexpr int kScans = 4;
    start = Clock::now();
    std::vector<std::thread> scans;
    for (int i = 0; i < kScans; ++i) {
      scans.emplace_back(
          [&] { pellmora::scanCore(core, pool, [](const std::string&) {}); });
    }
    for (std::thread& scan : scans) scan.join();
    const double together = secondsSince(start);
    std::printf(
        "%d scans sharing the pool: %.2f s, %.1f images/s, %.2f times one "
        "pooled scan\n",
        kScans, together, kScans * count / together, together / pooled);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
