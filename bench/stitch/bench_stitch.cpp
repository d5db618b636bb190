// bench_stitch: how fast the engine stitches a core in both placement modes,
// against what reading and writing alone cost on the same CPUs, against
// libvips' mosaic chain and the straightforward method, and how fast the
// TIFF writer is.
//
//   bench_stitch SCRATCH [--n 40] [--width 6000] [--height 4000]
//                [--small-n 10] [--core FOLDER] [--generator make_core.py]
//                [--repeats 3] [--cpus LIST]... [--no-vips]
//                [--straightforward] [--bigtiff-gib GIB] [--bigtiff-only]
//                [--no-writers] [--mask]
//
// Makes a core of N images of WIDTH x HEIGHT in SCRATCH (unless --core names
// a folder of JPEG images to take: all of them, or the first N with --n),
// then, on each CPU LIST given (as taskset takes it, "all" by default),
// reports in one run the medians of REPEATS runs of: the engine's wall and
// CPU seconds and its peak memory, in the default and the accurate
// placement mode; the floor (decoding every image once on
// one thread plus writing the output once with the parallel writer on those
// CPUs); libvips' mosaic chain (where the program was built with libvips,
// unless --no-vips); and with --straightforward the straightforward method.
// Every run measures each of these once, one after the other, so that a busy
// spell of the machine falls on all alike. A table of the ratios follows,
// then the time per image at N and at SMALL_N on the last LIST, and the
// output written by cv::imwrite and by the writer on 2, 8 and all threads
// (unless --no-writers). --mask stitches with "Mask Images" in both modes.
// With --bigtiff-gib it also writes that many GiB of random pixels, which
// only BigTIFF can hold, and has tiffinfo and vips read the file back;
// --bigtiff-only does just that (4.5 GiB unless given).
// Every measured step runs in a process of its own (see phases.h).
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/stitch/child_process.h"
#include "bench/stitch/phases.h"
#include "image/buffer_pool.h"

namespace pellmora::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
  fs::path scratch;
  int n = 40;
  bool countGiven = false;  // --n given: take that many of --core's images
  int width = 6000;
  int height = 4000;
  int smallN = 10;
  int repeats = 3;
  fs::path core;  // empty: make one
  // The synthetic core generator kept beside the project.
  fs::path generator =
      fs::path(PELLMORA_SOURCE_DIR) / "../shared/tools/make_core.py";
  double bigTiffGiB = 0;  // 0: no BigTIFF check
  bool bigTiffOnly = false;
  // The CPU lists (as taskset takes them, or "all") to compare on.
  std::vector<std::string> cpuSets;
  bool vips = vipsAvailable();
  bool straightforward = false;
  bool writers = true;  // measure the TIFF writer's speed too
  bool mask = false;     // both modes with "Mask Images"
};

constexpr const char* kUsage =
    "usage: bench_stitch SCRATCH [--n 40] [--width 6000] [--height 4000]\n"
    "                    [--small-n 10] [--core FOLDER] [--generator PATH]\n"
    "                    [--repeats 3] [--cpus LIST]... [--no-vips]\n"
    "                    [--straightforward] [--bigtiff-gib GIB]\n"
    "                    [--bigtiff-only] [--no-writers] [--mask]\n"
    "Stitches a core of N images made in SCRATCH (or the JPEG images in\n"
    "FOLDER, all of them unless --n is given) on each CPU LIST (as taskset\n"
    "takes it, e.g. 0,1 or 0-3; \"all\" by default), and reports medians\n"
    "of REPEATS runs: the engine's wall and CPU seconds and peak memory,\n"
    "default and accurate placement, against the floor (decoding once on one thread + writing the output\n"
    "with the parallel writer on those CPUs), libvips' mosaic chain and,\n"
    "with --straightforward, the straightforward method; then a table of\n"
    "the ratios, the time per image at N and SMALL_N, and the TIFF\n"
    "writer's speed (not with --no-writers); --mask stitches with \"Mask\n"
    "Images\"; --bigtiff-gib also writes\n"
    "and reads back a BigTIFF.\n";

Settings parseSettings(int argc, char** argv) {
  if (argc >= 2 &&
      (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (argc < 2) throw std::runtime_error(kUsage);
  Settings settings;
  settings.scratch = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--bigtiff-only" || key == "--straightforward" ||
        key == "--no-vips" || key == "--no-writers" || key == "--mask") {
      if (key == "--no-writers") settings.writers = false;
      if (key == "--mask") settings.mask = true;
      if (key == "--bigtiff-only") settings.bigTiffOnly = true;
      if (key == "--straightforward") settings.straightforward = true;
      if (key == "--no-vips") settings.vips = false;
      --i;
      continue;
    }
    if (i + 1 == argc) throw std::runtime_error(key + " needs a value");
    const std::string value = argv[i + 1];
    if (key == "--n") {
      settings.n = std::stoi(value);
      settings.countGiven = true;
    } else if (key == "--width")
      settings.width = std::stoi(value);
    else if (key == "--height")
      settings.height = std::stoi(value);
    else if (key == "--small-n")
      settings.smallN = std::stoi(value);
    else if (key == "--repeats")
      settings.repeats = std::stoi(value);
    else if (key == "--core")
      settings.core = value;
    else if (key == "--generator")
      settings.generator = value;
    else if (key == "--cpus")
      settings.cpuSets.push_back(value);
    else if (key == "--bigtiff-gib")
      settings.bigTiffGiB = std::stod(value);
    else
      throw std::runtime_error("unknown option " + key);
  }
  if (settings.cpuSets.empty()) settings.cpuSets.push_back("all");
  if (settings.bigTiffOnly && settings.bigTiffGiB == 0) {
    settings.bigTiffGiB = 4.5;
  }
  return settings;
}

std::vector<std::string> jpegImagesIn(const fs::path& folder) {
  std::vector<std::string> images;
  if (!fs::is_directory(folder)) return images;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".jpg") images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  return images;
}

std::vector<std::string> coreImages(const Settings& settings) {
  fs::path folder = settings.core;
  if (folder.empty()) {
    folder = settings.scratch / ("core_" + std::to_string(settings.n) + "_" +
                                 std::to_string(settings.width) + "x" +
                                 std::to_string(settings.height));
    if (jpegImagesIn(folder).size() < static_cast<std::size_t>(settings.n)) {
      std::printf("making the core in %s\n", folder.c_str());
      std::fflush(stdout);
      runChild({"/usr/bin/python3", settings.generator, folder.string(), "--n",
                std::to_string(settings.n), "--width",
                std::to_string(settings.width), "--height",
                std::to_string(settings.height), "--seed", "1", "--jobs",
                std::to_string(tbb::info::default_concurrency())});
    }
  }
  std::vector<std::string> images = jpegImagesIn(folder);
  if (!settings.core.empty() && !settings.countGiven) return images;
  if (images.size() < static_cast<std::size_t>(settings.n)) {
    throw std::runtime_error("fewer than " + std::to_string(settings.n) +
                             " images in " + folder.string());
  }
  images.resize(settings.n);
  return images;
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  std::vector<char> one(1 << 20), two(1 << 20);
  while (first && second) {
    first.read(one.data(), one.size());
    second.read(two.data(), two.size());
    if (first.gcount() != second.gcount() ||
        !std::equal(one.begin(), one.begin() + first.gcount(), two.begin())) {
      return false;
    }
  }
  return true;
}

std::string firstLineWith(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "(no " + key + ")";
  return text.substr(at, text.find('\n', at) - at);
}

double gigabytes(double bytes) { return bytes / 1e9; }

// How many CPUs a list as taskset takes it ("0,1", "0-3,8") names; "all":
// those this process may use.
int cpuCount(const std::string& cpus) {
  if (cpus == "all") return tbb::info::default_concurrency();
  int count = 0;
  std::size_t at = 0;
  while (at < cpus.size()) {
    const std::size_t end = std::min(cpus.find(',', at), cpus.size());
    const std::string range = cpus.substr(at, end - at);
    const std::size_t dash = range.find('-');
    count += dash == std::string::npos
                 ? 1
                 : std::stoi(range.substr(dash + 1)) -
                       std::stoi(range.substr(0, dash)) + 1;
    at = end + 1;
  }
  return count;
}

class Benchmark {
 public:
  explicit Benchmark(const Settings& settings)
      : settings_(settings), self_(fs::read_symlink("/proc/self/exe")) {}

  void run() {
    fs::create_directories(settings_.scratch);
    if (settings_.bigTiffOnly) {
      checkBigTiff();
      return;
    }
    const std::vector<std::string> images = coreImages(settings_);
    if (images.size() < 2) {
      throw std::runtime_error("a core needs at least two JPEG images");
    }
    const cv::Mat first = cv::imread(images.front());
    settings_.n = static_cast<int>(images.size());
    settings_.width = first.cols;
    settings_.height = first.rows;
    settings_.smallN = std::min(settings_.smallN, settings_.n);
    std::printf("core: %d images of %dx%d; medians of %d runs\n", settings_.n,
                settings_.width, settings_.height, settings_.repeats);
    const fs::path output = settings_.scratch / "engine.tiff";
    measureEngine(images, output);
    if (settings_.writers) measureWriters(output);
    if (settings_.bigTiffGiB > 0) checkBigTiff();
  }

 private:
  // Runs a step of this program in a child process on the CPUs cpus_.
  ChildRun phase(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), self_.string());
    if (cpus_ != "all") {
      arguments.insert(arguments.begin(), {"taskset", "-c", cpus_});
    }
    return runChild(arguments);
  }

  // The name of a stitch step, with "Mask Images" when asked for.
  std::string masked(const std::string& step) const {
    return settings_.mask ? step + "-masked" : step;
  }

  ChildRun stitch(const std::string& how,
                  const std::vector<std::string>& images,
                  const fs::path& output) {
    std::vector<std::string> arguments{how, output.string()};
    arguments.insert(arguments.end(), images.begin(), images.end());
    ChildRun run = phase(arguments);
    if (reportedValue(run, "written") != 1) {
      throw std::runtime_error("the engine wrote no output");
    }
    return run;
  }

  ChildRun write(const std::string& writer, int threads, const fs::path& source,
                 const fs::path& output) {
    return phase({"write", writer, std::to_string(threads), source.string(),
                  output.string()});
  }

  // A step's median wall and CPU seconds over its runs, and its highest
  // peak memory, and for a stitch its highest peak without the buffers kept
  // for reuse.
  struct Median {
    std::vector<double> seconds, cpuSeconds;
    double peakResidentBytes = 0;
    double workingPeakBytes = 0;
    void add(const ChildRun& child) {
      seconds.push_back(reportedValue(child, "seconds"));
      cpuSeconds.push_back(reportedValue(child, "cpu-seconds"));
      peakResidentBytes = std::max(peakResidentBytes, child.peakResidentBytes);
      if (child.output.find("working-peak-bytes ") != std::string::npos) {
        workingPeakBytes = std::max(
            workingPeakBytes, reportedValue(child, "working-peak-bytes"));
      }
    }
    static double middle(std::vector<double> values) {
      if (values.empty()) return 0;
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    }
    double wall() const { return middle(seconds); }
    double cpu() const { return middle(cpuSeconds); }
  };
  Median median(const std::function<ChildRun()>& step) {
    Median result;
    for (int run = 0; run < settings_.repeats; ++run) result.add(step());
    return result;
  }

  // What one set of CPUs gave.
  struct Comparison {
    std::string cpus;
    int cpuCount = 0;
    Median floorDecode, floorWrite, engine, accurate, vips, straightforward;
    double accurateOutputBytes = 0;  // of the accurate output's pixels
    double floorSeconds() const {
      return floorDecode.wall() + floorWrite.wall();
    }
    double floorCpuSeconds() const {
      return floorDecode.cpu() + floorWrite.cpu();
    }
  };

  Comparison compareOn(const std::string& cpus,
                       const std::vector<std::string>& images,
                       const fs::path& output) {
    cpus_ = cpus;
    Comparison c;
    c.cpus = cpus;
    c.cpuCount = cpuCount(cpus);
    std::printf("on CPUs %s (%d):\n", cpus.c_str(), c.cpuCount);
    std::fflush(stdout);
    std::vector<std::string> decode{"decode", "1"};
    decode.insert(decode.end(), images.begin(), images.end());
    const fs::path floorPath = settings_.scratch / "floor.tiff";
    const fs::path vipsPath = settings_.scratch / "vips.tiff";
    const fs::path plainPath = settings_.scratch / "straightforward.tiff";
    const fs::path accuratePath = settings_.scratch / "accurate.tiff";
    bool plainSame = true;
    // Each run measures every step once, so that a busy spell of the
    // machine falls on all of them alike.
    for (int run = 0; run < settings_.repeats; ++run) {
      c.engine.add(stitch(masked("stitch"), images, output));
      c.floorDecode.add(phase(decode));
      c.floorWrite.add(write("tiff", c.cpuCount, output, floorPath));
      c.accurate.add(stitch(masked("accurate"), images, accuratePath));
      if (settings_.vips) c.vips.add(stitch("vips", images, vipsPath));
      if (settings_.straightforward) {
        c.straightforward.add(stitch("straightforward", images, plainPath));
        plainSame = plainSame && sameBytes(plainPath, output);
      }
    }
    fs::remove(floorPath);
    fs::remove(vipsPath);
    fs::remove(plainPath);
    const std::string accurateSize = outputSize(accuratePath);
    c.accurateOutputBytes = outputPixelBytes_;
    fs::remove(accuratePath);
    const std::string size = outputSize(output);
    std::printf(
        "  engine %.2f s, %.1f CPU-s, peak %.2f GB (output %s, %.2f GB of "
        "pixels; peak minus output %.2f GB, %.2f GB without the buffers kept "
        "for reuse)\n",
        c.engine.wall(), c.engine.cpu(), gigabytes(c.engine.peakResidentBytes),
        size.c_str(), gigabytes(outputPixelBytes_),
        gigabytes(c.engine.peakResidentBytes - outputPixelBytes_),
        gigabytes(c.engine.workingPeakBytes - outputPixelBytes_));
    std::printf(
        "  accurate %.2f s, %.1f CPU-s, peak %.2f GB (output %s, %.2f GB of "
        "pixels; peak minus output %.2f GB, %.2f GB without the buffers kept "
        "for reuse)\n",
        c.accurate.wall(), c.accurate.cpu(),
        gigabytes(c.accurate.peakResidentBytes), accurateSize.c_str(),
        gigabytes(c.accurateOutputBytes),
        gigabytes(c.accurate.peakResidentBytes - c.accurateOutputBytes),
        gigabytes(c.accurate.workingPeakBytes - c.accurateOutputBytes));
    std::printf(
        "  floor %.2f s, %.1f CPU-s: decoding on one thread %.2f s (%.1f "
        "CPU-s) + writing on %d threads %.2f s (%.1f CPU-s)\n",
        c.floorSeconds(), c.floorCpuSeconds(), c.floorDecode.wall(),
        c.floorDecode.cpu(), c.cpuCount, c.floorWrite.wall(),
        c.floorWrite.cpu());
    if (settings_.vips) {
      std::printf("  libvips mosaic chain %.2f s, %.1f CPU-s, peak %.2f GB\n",
                  c.vips.wall(), c.vips.cpu(),
                  gigabytes(c.vips.peakResidentBytes));
    }
    if (settings_.straightforward) {
      std::printf(
          "  straightforward method %.2f s, %.1f CPU-s, output %s\n",
          c.straightforward.wall(), c.straightforward.cpu(),
          plainSame ? "byte for byte the engine's" : "NOT the engine's");
    }
    std::fflush(stdout);
    return c;
  }

  void printRatios(const std::vector<Comparison>& comparisons) {
    std::printf(
        "\n%d images of %dx%d, medians of %d runs (wall seconds; peak "
        "memory less the output's pixels, GB):\n"
        "CPUs        floor  default  /floor  accurate  /floor  /default  "
        "peak-out default accurate  CPU-s default accurate floor  vips/  "
        "straightforward/\n",
        settings_.n, settings_.width, settings_.height, settings_.repeats);
    for (const Comparison& c : comparisons) {
      const double floor = c.floorSeconds();
      std::printf(
          "%-10s %6.2f  %7.2f  %6.2f  %8.2f  %6.2f  %8.2f  %16.2f %8.2f  "
          "%13.1f %8.1f %5.1f",
          c.cpus.c_str(), floor, c.engine.wall(), c.engine.wall() / floor,
          c.accurate.wall(), c.accurate.wall() / floor,
          c.accurate.wall() / c.engine.wall(),
          gigabytes(c.engine.peakResidentBytes - outputPixelBytes_),
          gigabytes(c.accurate.peakResidentBytes - c.accurateOutputBytes),
          c.engine.cpu(), c.accurate.cpu(), c.floorCpuSeconds());
      if (settings_.vips) {
        std::printf("  %5.2f", c.vips.wall() / c.engine.wall());
      } else {
        std::printf("      -");
      }
      if (settings_.straightforward) {
        std::printf("  %5.2f", c.straightforward.wall() / c.engine.wall());
      } else {
        std::printf("      -");
      }
      std::printf("\n");
    }
  }

  void measureEngine(const std::vector<std::string>& images,
                     const fs::path& output) {
    std::vector<Comparison> comparisons;
    for (const std::string& cpus : settings_.cpuSets) {
      comparisons.push_back(compareOn(cpus, images, output));
    }
    printRatios(comparisons);
    // The small run stays on the last list's CPUs, beside which it is put.
    if (settings_.smallN < settings_.n) {
      const std::vector<std::string> first(images.begin(),
                                           images.begin() + settings_.smallN);
      const double all = comparisons.back().engine.wall();
      const double small =
          median([&] {
            return stitch(masked("stitch"), first,
                          settings_.scratch / "engine_small.tiff");
          }).wall();
      fs::remove(settings_.scratch / "engine_small.tiff");
      std::printf(
          "time per image on CPUs %s: %.3f s at N = %d, %.3f s at N = %d "
          "(ratio %.3f)\n",
          comparisons.back().cpus.c_str(), all / settings_.n, settings_.n,
          small / settings_.smallN, settings_.smallN,
          (all / settings_.n) / (small / settings_.smallN));
    }
  }

  // "W x H" of the TIFF at path, remembering its pixel bytes.
  std::string outputSize(const fs::path& path) {
    const ChildRun info = runChild({"tiffinfo", path.string()});
    long width = 0, height = 0;
    std::sscanf(firstLineWith(info.output, "Image Width").c_str(),
                "Image Width: %ld Image Length: %ld", &width, &height);
    outputPixelBytes_ = 3.0 * width * height;
    return std::to_string(width) + "x" + std::to_string(height);
  }

  void measureWriters(const fs::path& source) {
    const fs::path byImwrite = settings_.scratch / "imwrite.tiff";
    const fs::path byWriter = settings_.scratch / "writer.tiff";
    const ChildRun reference = write("imwrite", 1, source, byImwrite);
    const double imwrite = reportedValue(reference, "seconds");
    std::printf("writing the output (%.2f GB file):\n",
                gigabytes(static_cast<double>(fs::file_size(byImwrite))));
    std::printf("  cv::imwrite              %6.2f s, peak memory +%.0f MB\n",
                imwrite, reportedValue(reference, "added-peak-bytes") / 1e6);
    bool identical = true;
    const int all = tbb::info::default_concurrency();
    for (const int threads : {1, 2, 8, all}) {
      const ChildRun run = write("tiff", threads, source, byWriter);
      const double seconds = reportedValue(run, "seconds");
      std::printf(
          "  writer on %2d thread%s     %6.2f s (%.1fx the speed), peak "
          "memory +%.0f MB\n",
          threads, threads == 1 ? " " : "s", seconds, imwrite / seconds,
          reportedValue(run, "added-peak-bytes") / 1e6);
      identical = identical && sameBytes(byImwrite, byWriter);
    }
    std::printf("  byte for byte the same as cv::imwrite: %s\n",
                identical ? "yes" : "NO");
    fs::remove(byImwrite);
    fs::remove(byWriter);
  }

  void checkBigTiff() {
    const int rows = 4000;
    const long columns =
        std::lround(settings_.bigTiffGiB * (1L << 30) / (3.0 * rows));
    const fs::path path = settings_.scratch / "noise_bigtiff.tiff";
    const ChildRun written = phase({"noise", std::to_string(rows),
                                    std::to_string(columns), path.string()});
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    const bool bigTiff = magic[0] == 'I' && magic[1] == 'I' && magic[2] == 43;
    std::printf(
        "noise %ldx%d (%.2f GB of pixels): %.2f GB file in %.2f s, "
        "%s\n",
        columns, rows, gigabytes(3.0 * rows * columns),
        gigabytes(reportedValue(written, "bytes")),
        reportedValue(written, "seconds"), bigTiff ? "BigTIFF" : "NOT BigTIFF");
    const ChildRun info = runChild({"tiffinfo", path.string()});
    std::printf("  tiffinfo: %s\n",
                firstLineWith(info.output, "Image Width").c_str());
    const ChildRun average = runChild({"vips", "avg", path.string()});
    std::printf("  vips avg (decodes every pixel): %s", average.output.c_str());
    fs::remove(path);
  }

  Settings settings_;
  fs::path self_;
  std::string cpus_ = "all";  // the CPUs the next step runs on
  double outputPixelBytes_ = 0;
};

// The steps that bench_stitch runs in child processes of its own.
int runPhase(const std::vector<std::string>& arguments) {
  const std::string& name = arguments[0];
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (name == "decode") {
    decodeImages(std::stoi(rest[0]), {rest.begin() + 1, rest.end()});
  } else if (name == "write") {
    writeImage(rest[0], std::stoi(rest[1]), rest[2], rest[3]);
  } else if (name == "noise") {
    writeNoise(std::stoi(rest[0]), std::stol(rest[1]), rest[2]);
  } else if (name == "stitch" || name == "accurate" ||
             name == "stitch-masked" || name == "accurate-masked") {
    stitchImages(rest[0], {rest.begin() + 1, rest.end()},
                 name.rfind("stitch", 0) == 0 ? PlacementMode::Default
                                              : PlacementMode::Accurate,
                 name.find("-masked") != std::string::npos);
  } else if (name == "straightforward") {
    stitchStraightforwardly(rest[0], {rest.begin() + 1, rest.end()});
  } else if (name == "vips") {
    stitchWithVips(rest[0], {rest.begin() + 1, rest.end()});
  } else {
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace pellmora::bench

int main(int argc, char** argv) {
  // The engine is measured as the programs run it.
  pellmora::installEngineAllocatorAndBackend();
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && pellmora::bench::runPhase(arguments) == 0) {
      return 0;
    }
    pellmora::bench::Benchmark(pellmora::bench::parseSettings(argc, argv))
        .run();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_stitch: %s\n", error.what());
    return 1;
  }
}
