#include "bench/stitch/phases.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <stdexcept>

#include "stitcher/stitcher.h"
#include "stitcher/tiff/tiff_writer.h"

namespace pellmora::bench {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// A field of /proc/self/status given in kB, in bytes.
double statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stod(line.substr(field.size() + 1)) * 1024;
    }
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Restarts the peak resident memory (VmHWM) from the present one.
void resetPeakResidentBytes() { std::ofstream("/proc/self/clear_refs") << "5"; }

void report(const char* key, double value) {
  std::printf("%s %.17g\n", key, value);
}

}  // namespace

void decodeImages(int threads, const std::vector<std::string>& images) {
  std::vector<double> pixels(images.size());
  const auto start = std::chrono::steady_clock::now();
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, images.size(), [&](std::size_t i) {
      const cv::Mat image = cv::imread(images[i]);
      if (image.empty()) throw std::runtime_error("cannot read " + images[i]);
      pixels[i] = static_cast<double>(image.total());
    });
  });
  report("seconds", secondsSince(start));
  double total = 0;
  for (const double count : pixels) total += count;
  report("pixels", total);
}

void writeImage(const std::string& writer, int threads,
                const std::string& source, const std::string& output) {
  const cv::Mat image = cv::imread(source);
  if (image.empty()) throw std::runtime_error("cannot read " + source);
  resetPeakResidentBytes();
  const double before = statusBytes("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  if (writer == "imwrite") {
    if (!cv::imwrite(output, image)) {
      throw std::runtime_error("cv::imwrite failed on " + output);
    }
  } else {
    writeTiff(output, image, {.threads = threads});
  }
  report("seconds", secondsSince(start));
  report("added-peak-bytes", statusBytes("VmHWM") - before);
}

void writeNoise(int rows, long columns, const std::string& output) {
  cv::Mat image(rows, static_cast<int>(columns), CV_8UC3);
  tbb::parallel_for(0, rows, [&](int row) {
    std::mt19937_64 random(static_cast<std::uint64_t>(row) + 1);
    auto* words = reinterpret_cast<std::uint64_t*>(image.ptr(row));
    const std::size_t count = image.cols * 3 / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < count; ++i) words[i] = random();
  });
  const auto start = std::chrono::steady_clock::now();
  writeTiff(output, image);
  report("seconds", secondsSince(start));
  report("bytes", static_cast<double>(std::filesystem::file_size(output)));
}

void stitchImages(const std::string& output,
                  const std::vector<std::string>& images) {
  const auto start = std::chrono::steady_clock::now();
  Stitcher stitcher([](const std::string&) {});
  const BatchResult result = stitcher.stitchFileList(
      images, output, output + "_log.txt", nullptr, false, "", false);
  report("seconds", secondsSince(start));
  report("written", result.outputWritten ? 1 : 0);
}

}  // namespace pellmora::bench
