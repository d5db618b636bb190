#include "stacker/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace pellmora {
namespace {

std::string reason(int error) { return std::generic_category().message(error); }

// Opens a new hidden file for `target`; returns its path through `path`.
int openTemporary(const std::filesystem::path& target, std::string& path) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    path = (target.parent_path() / ("." + target.filename().string() + "." +
                                    std::to_string(::getpid()) + "-" +
                                    std::to_string(counter++) + ".part"))
               .string();
    const int file =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0 || errno != EEXIST) return file;
  }
}

}  // namespace

void writeFileReplacing(const std::string& folder, const std::string& name,
                        const std::vector<unsigned char>& bytes) {
  const std::filesystem::path target = std::filesystem::path(folder) / name;
  std::string temporary;
  const int file = openTemporary(target, temporary);
  if (file < 0) {
    throw std::runtime_error("cannot write " + target.string() + ": " +
                             reason(errno));
  }
  int error = 0;
  for (std::size_t written = 0; written < bytes.size() && error == 0;) {
    const ssize_t n =
        ::write(file, bytes.data() + written, bytes.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  if (error == 0 && ::fsync(file) != 0) error = errno;
  if (::close(file) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + target.string() + ": " +
                             reason(error));
  }
}

}  // namespace pellmora
