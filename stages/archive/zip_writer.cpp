#include "stages/archive/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "stages/archive/file_source.h"

namespace pellmora {
namespace {

// Says, too, that an earlier archive of that name is still in place, so that
// nobody takes a failed run for the loss of the last good archive.
std::string notWritten(const std::string& archivePath,
                       const std::string& reason) {
  const bool earlier = ::access(archivePath.c_str(), F_OK) == 0;
  return "archive " + archivePath + " not written" +
         (earlier ? " (the earlier one is kept as it was): " : ": ") + reason;
}

// Creates a new file beside `path` with a name of its own, with the
// permission bits a plain new file gets (0666 less the umask).
std::pair<int, std::string> createTemporaryBeside(const std::string& path) {
  std::random_device random;
  for (;;) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random());
    std::string temporary = path + suffix;
    const int descriptor = ::open(
        temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) return {descriptor, temporary};
    if (errno != EEXIST) {
      throw ArchiveError(notWritten(path, std::strerror(errno)));
    }
  }
}

// libzip removes the archive instead of writing one without entries, so the
// end-of-central-directory record that alone makes up an empty archive is
// written here, through a temporary file like every other archive.
void writeEmptyArchive(const std::string& archivePath) {
  constexpr std::array<unsigned char, 22> endRecord{'P', 'K', 5, 6};
  auto [descriptor, temporary] = createTemporaryBeside(archivePath);
  const bool written =
      ::write(descriptor, endRecord.data(), endRecord.size()) ==
      static_cast<ssize_t>(endRecord.size());
  const int writeError = errno;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed ||
      std::rename(temporary.c_str(), archivePath.c_str()) != 0) {
    const int error = !written ? writeError : errno;
    ::unlink(temporary.c_str());
    throw ArchiveError(notWritten(archivePath, std::strerror(error)));
  }
}

std::string libzipError(zip_t* archive) { return zip_strerror(archive); }

// Adds every entry as a stored file; throws with libzip's reason.
void addEntries(zip_t* archive, const std::vector<ZipEntry>& entries,
                std::optional<FileReadFailure>& failure) {
  for (const ZipEntry& entry : entries) {
    zip_source_t* source = createFileSource(archive, entry.sourcePath, failure);
    if (source == nullptr) throw ArchiveError(libzipError(archive));
    // libzip stores a name that is valid UTF-8 and not plain ASCII with bit 11
    // set, and any other name byte for byte without it.
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      throw ArchiveError("cannot add " + entry.sourcePath + " as " +
                         entry.name + ": " + libzipError(archive));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 ZIP_CM_STORE, 0) != 0) {
      throw ArchiveError(libzipError(archive));
    }
  }
}

}  // namespace

void writeZipArchive(const std::string& archivePath,
                     const std::vector<ZipEntry>& entries) {
  if (entries.empty()) {
    writeEmptyArchive(archivePath);
    return;
  }
  // With ZIP_TRUNCATE nothing is read from or written to `archivePath` until
  // zip_close, which writes a temporary file beside it and renames it into
  // place only on success; zip_discard drops everything.
  int openError = 0;
  zip_t* archive =
      zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ArchiveError(notWritten(archivePath, reason));
  }
  std::optional<FileReadFailure> failure;
  try {
    addEntries(archive, entries, failure);
  } catch (const ArchiveError& error) {
    zip_discard(archive);
    throw ArchiveError(notWritten(archivePath, error.what()));
  }
  if (zip_close(archive) != 0) {
    const std::string reason = libzipError(archive);
    zip_discard(archive);
    if (failure) {
      throw ArchiveError(
          notWritten(archivePath,
                     "cannot read " + failure->path + ": " + failure->reason));
    }
    throw ArchiveError(notWritten(archivePath, reason));
  }
}

}  // namespace pellmora
