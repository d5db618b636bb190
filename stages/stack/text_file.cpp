/*
 * Reads and writes whole files and turns each failure into an exception that names the path.
 * Reading keeps the bytes as they are, while writing converts the line ends and leaves the
 * replacement of the file to replaceFileContents.
 */
#include "stages/stack/text_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "common/line_ends.h"
#include "common/path_text.h"
#include "common/platform/file.h"
#include "common/temporary_file.h"

namespace pellmora {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Takes the reason from errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string& doing, const std::string& path) {
  throw std::runtime_error("cannot " + doing + " " + path + ": " +
                           std::generic_category().message(errno));
}

}  // namespace

std::string readTextFile(const std::string& path) {
  // Cleared so that a failure which sets no errno is not reported with an older call's reason.
  errno = 0;
  const File file(platform::openStream(pathFromUtf8(path), "rb"));
  if (!file) fail("read", path);
  std::string text;
  char buffer[65536];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, count);
  }
  // fread gives 0 both at the end of the file and on an error; only this tells them apart.
  if (std::ferror(file.get())) fail("read", path);
  return text;
}

void writeTextFile(const std::string& path, const std::string& text) {
  try {
    replaceFileContents(path, withPlatformLineEnds(text));
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot write " + path + ": " + error.what());
  }
}

}  // namespace pellmora
