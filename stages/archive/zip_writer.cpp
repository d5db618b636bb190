#include "stages/archive/zip_writer.h"

#include <zip.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "common/platform/file.h"
#include "common/temporary_file.h"
#include "stages/archive/file_source.h"

namespace pellmora {
namespace {

// Says, too, that an earlier archive of that name is still in place, so that
// nobody takes a failed run for the loss of the last good archive.
std::string notWritten(const std::string& archivePath,
                       const std::string& reason) {
  std::error_code error;
  platform::statusOf(archivePath, error);
  const bool earlier = !error;
  return "archive " + archivePath + " not written" +
         (earlier ? " (the earlier one is kept as it was): " : ": ") + reason;
}

// libzip removes the archive instead of writing one without entries, so the
// end-of-central-directory record that alone makes up an empty archive is
// written here, through a temporary file like every other archive.
void writeEmptyArchive(const std::string& archivePath) {
  constexpr std::array<unsigned char, 22> endRecord{'P', 'K', 5, 6};
  try {
    TemporaryFile file(archivePath);
    file.write(
        {reinterpret_cast<const char*>(endRecord.data()), endRecord.size()});
    file.commit();
  } catch (const std::runtime_error& error) {
    throw ArchiveError(notWritten(archivePath, error.what()));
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
  // libzip writes the archive under a temporary name of its own beside the
  // path it is given and renames it there on success: given a temporary
  // name, the archive takes its real name only once it is on disk.
  const std::string temporary = temporaryPathFor(archivePath);
  rememberTemporary(temporary);
  struct Forget {
    const std::string& path;
    ~Forget() {
      platform::removeFile(path);
      forgetTemporary(path);
    }
  } forget{temporary};
  int openError = 0;
  zip_t* archive = zip_open(platform::pathForLibraries(temporary).c_str(),
                            ZIP_CREATE | ZIP_TRUNCATE, &openError);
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
  try {
    commitDurably(temporary, archivePath);
  } catch (const std::runtime_error& error) {
    throw ArchiveError(notWritten(archivePath, error.what()));
  }
}

}  // namespace pellmora
