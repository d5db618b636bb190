// Provision of config.ini from a sample, and the one read at start-up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "config/configuration.h"
#include "config/system_code_page.h"
#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/platform/process.h"

namespace pellmora {
namespace {

namespace fs = std::filesystem;

std::string displayName(const fs::path& path) {
  return utf8Text(path.lexically_normal());
}

// Copies contents and permission bits. The copy refuses to replace a file, so
// a config.ini that appeared meanwhile is kept; a copy that breaks off halfway
// is removed, so that the next start copies again instead of reading a torso.
void copySample(const fs::path& sample, const fs::path& config) {
  std::error_code error;
  fs::copy_file(sample, config, fs::copy_options::none, error);
  if (!error || error == std::errc::file_exists) return;
  std::error_code ignored;
  fs::remove(config, ignored);
  throw ConfigError("could not copy " + displayName(sample) + " to " +
                    displayName(config) + ": " + error.message());
}

// Copies the first sample that exists to config.ini, unless an entry of any
// kind (even a dangling link) already stands there: it is never replaced.
void provide(const fs::path& config, const std::vector<fs::path>& samples) {
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(config, ignored))) return;
  for (const fs::path& sample : samples) {
    if (sample.empty()) continue;
    const fs::file_status sampleStatus = fs::status(sample, ignored);
    if (fs::is_directory(sampleStatus)) {
      throw ConfigError(displayName(sample) + " is a folder, not a file; " +
                        displayName(config) + " was not created from it");
    }
    if (fs::exists(sampleStatus)) {
      copySample(sample, config);
      return;
    }
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

fs::path installedSamplePath() {
  const fs::path program = platform::executablePath();
  if (program.empty()) return {};
  return program.parent_path().parent_path() / "share" / "pellmora" /
         "config.sample.ini";
}

Configuration provideAndLoadConfiguration(const fs::path& workingDirectory,
                                          const fs::path& installedSample) {
  const fs::path config = workingDirectory / "config.ini";
  provide(config, {workingDirectory / "config.sample.ini", installedSample});

  const std::string name = displayName(config);
  std::error_code ignored;
  if (fs::is_directory(fs::status(config, ignored))) {
    throw ConfigError(name + " is a folder, not a file");
  }
  const std::unique_ptr<std::FILE, FileCloser> file(platform::openStream(config, "rb"));
  if (!file) return Configuration::unreadable(name, std::strerror(errno));
  std::string text;
  char buffer[8192];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, count);
  }
  if (std::ferror(file.get())) {
    throw ConfigError(name + " could not be read: " + std::strerror(errno));
  }
  return Configuration::parse(fromSystemCodePage(text, name), name);
}

}  // namespace pellmora
