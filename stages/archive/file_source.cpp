/*
 * Feeds a file on disk to libzip through a callback source that opens the file only when its data
 * is asked for. Each source has one heap-allocated FileSource with the path, the descriptor and
 * the last error, and the callback passes every libzip command to a function working on it. A file
 * is normally described, opened, read until a read returns zero, and closed; the free command
 * finally releases the object. A failure also goes to the caller's FileReadFailure, which names
 * the file and the reason.
 */
#include "stages/archive/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "stages/archive/local_time.h"

namespace pellmora {
namespace {

struct FileSource {
  std::string path;
  // Not owned: the caller's optional must outlive the source, since libzip may read long after
  // creation.
  std::optional<FileReadFailure>* failure;
  int descriptor = -1;
  zip_error_t error;
};

// Records why the file cannot be read and returns libzip's failure value.
zip_int64_t fail(FileSource& source, int errorNumber,
                 const std::string& reason) {
  // The first failure is kept, so a later one cannot hide the cause.
  if (!source.failure->has_value()) {
    *source.failure = FileReadFailure{source.path, reason};
  }
  zip_error_set(&source.error, ZIP_ER_READ, errorNumber);
  return -1;
}

zip_int64_t failWithErrno(FileSource& source) {
  // Copied at once, because later calls may change errno.
  const int errorNumber = errno;
  return fail(source, errorNumber, std::strerror(errorNumber));
}

// The MS-DOS date fields cover the local years 1980 to 2107 only; a time
// outside them is clamped to the nearest end, where libzip would otherwise
// keep the month and day of an earlier year or wrap a later year around.
std::time_t representableInDosFields(std::time_t time) {
  std::tm fields{};
  if (localtime_r(&time, &fields) == nullptr) return time;
  if (fields.tm_year + 1900 < 1980) return localTime(1980, 1, 1, 0, 0, 0);
  if (fields.tm_year + 1900 > 2107) {
    // DOS times count seconds in steps of two, so 58 is the last value they can hold.
    return localTime(2107, 12, 31, 23, 59, 58);
  }
  return time;
}

zip_int64_t describe(FileSource& source, void* data, zip_uint64_t length) {
  auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
  if (stat == nullptr) return -1;
  struct stat status {};
  if (::stat(source.path.c_str(), &status) != 0) return failWithErrno(source);
  if (!S_ISREG(status.st_mode)) {
    return fail(source, EINVAL, "not a regular file");
  }
  zip_stat_init(stat);
  stat->size = static_cast<zip_uint64_t>(status.st_size);
  stat->mtime = representableInDosFields(status.st_mtime);
  // libzip uses only the fields whose bits are set here.
  stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

// O_NONBLOCK keeps a FIFO that has taken the file's place from blocking the
// open; the type check then refuses it.
zip_int64_t open(FileSource& source) {
  source.descriptor =
      ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source.descriptor < 0) return failWithErrno(source);
  struct stat status {};
  // Checks the file actually opened, which may differ from the one described earlier under the
  // same path.
  if (fstat(source.descriptor, &status) != 0) return failWithErrno(source);
  if (!S_ISREG(status.st_mode)) {
    return fail(source, EINVAL, "not a regular file");
  }
  posix_fadvise(source.descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

zip_int64_t read(FileSource& source, void* data, zip_uint64_t length) {
  ssize_t count;
  do {
    count = ::read(source.descriptor, data, length);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return failWithErrno(source);
  return count;
}

void close(FileSource& source) {
  if (source.descriptor >= 0) ::close(source.descriptor);
  // Makes a second call harmless: free after close must not close a descriptor number that has
  // since been reused.
  source.descriptor = -1;
}

zip_int64_t callback(void* userData, void* data, zip_uint64_t length,
                     zip_source_cmd_t command) {
  auto& source = *static_cast<FileSource*>(userData);
  switch (command) {
    case ZIP_SOURCE_STAT:
      return describe(source, data, length);
    case ZIP_SOURCE_OPEN:
      return open(source);
    case ZIP_SOURCE_READ:
      return read(source, data, length);
    case ZIP_SOURCE_CLOSE:
      close(source);
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source.error, data, length);
    case ZIP_SOURCE_FREE:
      close(source);
      zip_error_fini(&source.error);
      delete &source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Seeking is not offered, so libzip has to read the file from front to back. The -1 ends the
      // argument list.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_STAT, ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* createFileSource(zip_t* archive, const std::string& path,
                               std::optional<FileReadFailure>& failure) {
  auto* source = new FileSource{path, &failure, -1, {}};
  zip_error_init(&source->error);
  zip_source_t* created = zip_source_function(archive, callback, source);
  // On success libzip owns the object and deletes it through the free command; on failure that
  // command never comes, so it is deleted here.
  if (created == nullptr) {
    zip_error_fini(&source->error);
    delete source;
  }
  return created;
}

}  // namespace pellmora
