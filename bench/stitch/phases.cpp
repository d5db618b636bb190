/*
 * Does the measured work in the calling process and prints its figures as "key value" lines
 * through report(). The decoding, image-writing and stitching steps note cpuSeconds() and a steady
 * clock, work, then hand both to reportTimes(); writeNoise notes the clock alone. Memory is gauged
 * in two ways: writeImage resets the kernel's peak and compares it with the resident size before
 * the write, while stitchImages keeps a WorkingPeak thread sampling beside the engine. These
 * figures cover the whole process, so other work running alongside a step would be counted in.
 */
#include "bench/stitch/phases.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <stdexcept>
#include <thread>

#ifdef PELLMORA_WITH_VIPS
#include <vips/vips.h>
#endif
#include <sys/resource.h>

#include "image/buffer_pool.h"
#include "stitcher/reference_engine_test.h"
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
    // The colon keeps a field from matching a longer name that begins the same way. stod skips the
    // blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152.
    if (line.rfind(field + ":", 0) == 0) {
      return std::stod(line.substr(field.size() + 1)) * 1024;
    }
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Restarts the peak resident memory (VmHWM) from the present one.
void resetPeakResidentBytes() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Seventeen significant digits let whoever parses the line get the very same double back.
void report(const char* key, double value) {
  std::printf("%s %.17g\n", key, value);
}

// The CPU time this process has used so far, user and system, in seconds.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // For example, 2 s user and 1 s system with 300000 and 450000 microseconds give 3 + 0.75 = 3.75.
  // All threads of the process count, so the difference of two calls covers a step's workers.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reports the wall and CPU seconds of a step begun at `start` with `cpu`
// CPU seconds used.
void reportTimes(std::chrono::steady_clock::time_point start, double cpu) {
  report("seconds", secondsSince(start));
  report("cpu-seconds", cpuSeconds() - cpu);
}

// Watches, every few milliseconds while it exists, how much of this
// process's resident memory is not the buffers that the engine's pool keeps
// for reuse, and keeps the most.
class WorkingPeak {
 public:
  WorkingPeak()
      : watcher_([this] {
          const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
          while (!stop_) {
            std::ifstream statm("/proc/self/statm");
            double size = 0, resident = 0;
            statm >> size >> resident;
            // statm counts in pages: 50000 resident pages of 4096 bytes are 204.8 MB, and with 60
            // MB kept by the pool 144.8 MB count as working.
            const double working =
                resident * page - static_cast<double>(enginePool().keptBytes());
            double seen = most_;
            // A failed exchange reloads `seen`, so the loop ends once the sample is stored or no
            // longer exceeds the maximum.
            while (working > seen && !most_.compare_exchange_weak(seen, working)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  // The flag must be set before join(), or the loop would never end. The watcher may first sleep
  // out its 5 ms.
  ~WorkingPeak() {
    stop_ = true;
    watcher_.join();
  }
  WorkingPeak(const WorkingPeak&) = delete;
  WorkingPeak& operator=(const WorkingPeak&) = delete;

  double bytes() const { return most_; }

 private:
  // Both atomics stand before watcher_ because members are initialised in order of declaration,
  // and the thread uses them as soon as it starts.
  std::atomic<bool> stop_{false};
  std::atomic<double> most_{0};
  std::thread watcher_;
};

}  // namespace

void decodeImages(int threads, const std::vector<std::string>& images) {
  // One slot per image lets the workers store their counts without a lock; the sum is taken after
  // the times are reported.
  std::vector<double> pixels(images.size());
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // The arena caps the loop at `threads` threads. An exception from the body cancels the loop and
  // leaves through execute(), so an unreadable image ends the step with nothing printed.
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, images.size(), [&](std::size_t i) {
      const cv::Mat image = cv::imread(images[i]);
      if (image.empty()) throw std::runtime_error("cannot read " + images[i]);
      pixels[i] = static_cast<double>(image.total());
    });
  });
  reportTimes(start, cpu);
  double total = 0;
  for (const double count : pixels) total += count;
  report("pixels", total);
}

void writeImage(const std::string& writer, int threads,
                const std::string& source, const std::string& output) {
  const cv::Mat image = cv::imread(source);
  if (image.empty()) throw std::runtime_error("cannot read " + source);
  // Decoding may have needed more memory than the image keeps, and without this reset VmHWM would
  // still show that older peak. With 300 MB resident here and a later peak of 340 MB, the step
  // reports 40 MB added.
  resetPeakResidentBytes();
  const double before = statusBytes("VmRSS");
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // Any name other than "imwrite" selects the parallel writer; `threads` matters only there.
  if (writer == "imwrite") {
    if (!cv::imwrite(output, image)) {
      throw std::runtime_error("cv::imwrite failed on " + output);
    }
  } else {
    writeTiff(output, image, {.threads = threads});
  }
  reportTimes(start, cpu);
  report("added-peak-bytes", statusBytes("VmHWM") - before);
}

void writeNoise(int rows, long columns, const std::string& output) {
  cv::Mat image(rows, static_cast<int>(columns), CV_8UC3);
  tbb::parallel_for(0, rows, [&](int row) {
    // Seeding by row number gives the same pixels whichever thread takes the row, and spares the
    // threads a shared generator.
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
                  const std::vector<std::string>& images, PlacementMode mode,
                  bool mask) {
  // Sampling starts before the engine is built and goes on until the function returns, so bytes()
  // is read while the watcher still runs.
  const WorkingPeak working;
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Stitcher stitcher([](const std::string&) {},
                    {.enableMask = mask, .placement = mode});
  const BatchResult result =
      stitcher.stitchFileList(images, output, output + "_log.txt", nullptr);
  reportTimes(start, cpu);
  report("written", result.outputWritten ? 1 : 0);
  report("working-peak-bytes", working.bytes());
}

void stitchStraightforwardly(const std::string& output,
                             const std::vector<std::string>& images) {
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const testing::ReferenceRun run = testing::ReferenceEngine(platformMatcher())
                                        .run(images, output, false, "", false);
  // An empty composite is not passed to cv::imwrite; it reports "written 0", as a failed write
  // does.
  const bool written =
      !run.composite.empty() && cv::imwrite(output, run.composite);
  reportTimes(start, cpu);
  report("written", written ? 1 : 0);
}

bool vipsAvailable() {
#ifdef PELLMORA_WITH_VIPS
  return true;
#else
  return false;
#endif
}

#ifdef PELLMORA_WITH_VIPS
namespace {

// Unreferences a VipsImage when it goes.
struct VipsImageRef {
  VipsImage* image = nullptr;
  explicit VipsImageRef(VipsImage* held) : image(held) {
    if (!image) throw std::runtime_error(vips_error_buffer());
  }
  ~VipsImageRef() { g_object_unref(image); }
  VipsImageRef(const VipsImageRef&) = delete;
  VipsImageRef& operator=(const VipsImageRef&) = delete;
};

}  // namespace

void stitchWithVips(const std::string& output,
                    const std::vector<std::string>& images) {
  // Starting libvips comes before the clock, so it is not part of the times.
  if (VIPS_INIT("bench_stitch")) throw std::runtime_error(vips_error_buffer());
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // Each image joins the mosaic so far at its right end; the tie points are
  // the middles of the nominal overlap, which vips searches around.
  std::vector<VipsImage*> held;
  // Needs at least one path. With just one, the loop is skipped and the image is saved by itself.
  VipsImage* mosaic = vips_image_new_from_file(images[0].c_str(), nullptr);
  if (!mosaic) throw std::runtime_error(vips_error_buffer());
  held.push_back(mosaic);
  int lastTop = 0;
  for (std::size_t i = 1; i < images.size(); ++i) {
    VipsImage* second = vips_image_new_from_file(images[i].c_str(), nullptr);
    if (!second) throw std::runtime_error(vips_error_buffer());
    held.push_back(second);
    // Half of 35 % of the width: 1000 pixels give 175. The tie points lie this far from the
    // mosaic's right edge and from the second image's left edge.
    const int halfOverlap = static_cast<int>(second->Xsize * 0.35 / 2);
    const int middle = second->Ysize / 2;
    VipsImage* joined = nullptr;
    int dx = 0, dy = 0;
    if (vips_mosaic(mosaic, second, &joined, VIPS_DIRECTION_HORIZONTAL,
                    mosaic->Xsize - halfOverlap, lastTop + middle, halfOverlap,
                    middle, "harea", 40, "dx0", &dx, "dy0", &dy, nullptr)) {
      throw std::runtime_error(vips_error_buffer());
    }
    held.push_back(joined);
    // -dx, -dy: where the second image's origin lies on the mosaic so far.
    const int secondTop = -dy;
    // An image that starts above the mosaic moves the joined top up to its own. With dy = 7,
    // secondTop is -7, grownAbove 7 and lastTop 0; with dy = -12, nothing grows above and lastTop
    // is 12.
    const int grownAbove = std::max(0, -secondTop);
    lastTop = secondTop + grownAbove;
    mosaic = joined;
  }
  // libvips computes pixels on demand, so the save pulls them through the whole chain and belongs
  // in the timed part. Its result is kept so that the references are dropped before a failure is
  // thrown.
  const int failed = vips_tiffsave(mosaic, output.c_str(), "compression",
                                   VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr);
  for (VipsImage* image : held) g_object_unref(image);
  if (failed) throw std::runtime_error(vips_error_buffer());
  reportTimes(start, cpu);
  report("written", 1);
}
#else
void stitchWithVips(const std::string&, const std::vector<std::string>&) {
  throw std::runtime_error("bench_stitch was built without libvips");
}
#endif

}  // namespace pellmora::bench
