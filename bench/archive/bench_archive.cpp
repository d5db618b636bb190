// Archiving throughput: the archive stage on a core folder of about 2 GB of
// incompressible files, against `cp -r` of the same folder to the same disk
// (an in-kernel copy through copy_file_range) and, for scale, against a copy
// through user memory (read and write in 1 MiB pieces, no CRC).
// Both copies are flushed to disk (fsync) before their clock stops, and the
// source is read once beforehand so both start from a warm page cache.
//
//   bench_archive [--folder DIR] [--mib N] [--runs K]
//
// DIR (default: the system's temporary folder) receives the core folder, the
// copies and the archives, and everything is removed at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "stages/archive/archive.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path folder = fs::temp_directory_path();
  std::uint64_t mib = 2048;
  int runs = 3;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--folder") {
      options.folder = argv[i + 1];
    } else if (name == "--mib") {
      options.mib = std::stoull(argv[i + 1]);
    } else if (name == "--runs") {
      options.runs = std::stoi(argv[i + 1]);
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  return options;
}

// A file of `bytes` pseudo-random bytes (xorshift), as incompressible as
// photographs.
void writeRandomFile(const fs::path& path, std::uint64_t bytes,
                     std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::uint64_t count =
        std::min<std::uint64_t>(bytes - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(count));
    written += count;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A core folder like a stacked, stitched one: a stitched image of a quarter
// of the bytes, and the rest in photographs of 24 MiB, some in stack folders.
std::uint64_t makeCoreFolder(const fs::path& core, std::uint64_t mib) {
  const std::uint64_t total = mib << 20;
  const std::uint64_t photo = 24ull << 20;
  fs::create_directories(core);
  writeRandomFile(core / "C12.tiff", total / 4, 1);
  std::uint64_t made = total / 4;
  for (int i = 0; made < total; ++i) {
    const fs::path folder = core / ("stack" + std::to_string(i / 8));
    fs::create_directories(folder);
    const std::uint64_t size = std::min(photo, total - made);
    writeRandomFile(folder / ("img" + std::to_string(i) + ".jpg"), size,
                    static_cast<std::uint64_t>(i) + 2);
    made += size;
  }
  return made;
}

void fsyncFile(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    throw std::runtime_error("cannot flush " + path.string());
  }
  ::close(descriptor);
}

void fsyncTree(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) fsyncFile(entry.path());
  }
}

// Copies the tree at `from` to `to` file by file through a 1 MiB buffer.
void copyThroughMemory(const fs::path& from, const fs::path& to) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    const int in = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
      throw std::runtime_error("cannot copy " + target.string());
    for (ssize_t count;
         (count = ::read(in, buffer.data(), buffer.size())) > 0;) {
      if (::write(out, buffer.data(), static_cast<std::size_t>(count)) !=
          count) {
        throw std::runtime_error("cannot write " + target.string());
      }
    }
    ::close(in);
    ::close(out);
  }
}

void readAll(const fs::path& folder) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    while (
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
  }
}

template <typename Work>
double secondsOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parseOptions(argc, argv);
    std::string pattern = (options.folder / "bench-archive-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a folder in " +
                               options.folder.string());
    }
    const fs::path root = pattern;
    const fs::path core = root / "cores" / "C12";
    const fs::path archives = root / "archives";
    fs::create_directories(archives);
    const std::uint64_t bytes = makeCoreFolder(core, options.mib);
    readAll(core);
    const pellmora::ArchiveSettings settings{archives.string()};
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    std::printf("core folder: %.2f GB in %zu files\n", gigabytes,
                pellmora::get_all_file_paths(core.string()).size());

    std::vector<double> copySeconds, memoryCopySeconds, archiveSeconds;
    for (int run = 0; run < options.runs; ++run) {
      const fs::path copy = root / "copy";
      copySeconds.push_back(secondsOf([&] {
        const std::string command =
            "cp -r '" + core.string() + "' '" + copy.string() + "'";
        if (std::system(command.c_str()) != 0) {
          throw std::runtime_error("cp failed");
        }
        fsyncTree(copy);
      }));
      fs::remove_all(copy);
      memoryCopySeconds.push_back(secondsOf([&] {
        fs::create_directories(copy);
        copyThroughMemory(core, copy);
        fsyncTree(copy);
      }));
      fs::remove_all(copy);
      archiveSeconds.push_back(secondsOf([&] {
        pellmora::archive(core.string(), settings, [](const std::string&) {});
        fsyncFile(archives / "C12.zip");
      }));
      fs::remove(archives / "C12.zip");
      std::printf(
          "run %d: cp %.2f s (%.2f GB/s), read+write copy %.2f s (%.2f GB/s), "
          "archive %.2f s (%.2f GB/s)\n",
          run + 1, copySeconds.back(), gigabytes / copySeconds.back(),
          memoryCopySeconds.back(), gigabytes / memoryCopySeconds.back(),
          archiveSeconds.back(), gigabytes / archiveSeconds.back());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double copyMedian = median(copySeconds);
    const double memoryCopyMedian = median(memoryCopySeconds);
    const double archiveMedian = median(archiveSeconds);
    std::printf(
        "median: cp %.2f GB/s, read+write copy %.2f GB/s, "
        "archive %.2f GB/s\n",
        gigabytes / copyMedian, gigabytes / memoryCopyMedian,
        gigabytes / archiveMedian);
    std::printf("archive time / cp time: %.2f\n", archiveMedian / copyMedian);
    std::printf("archive time / read+write copy time: %.2f\n",
                archiveMedian / memoryCopyMedian);
    std::printf("peak resident memory of this process: %.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    fs::remove_all(root);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_archive: %s\n", failure.what());
    return 1;
  }
  return 0;
}
