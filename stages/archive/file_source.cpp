/*
 * Feeds one disk file to libzip through a callback that answers libzip's source commands.
 * createFileSource allocates the state, and libzip hands it back with each command: a stat looks
 * the file up by path, an open fills the handle, reads draw from it and a close drops it. A file
 * that cannot be examined, opened or read goes through fail, which tells the caller the path and
 * reason and leaves a libzip error in the state for the error command. The state lives until the
 * free command.
 */
#include "stages/archive/file_source.h"

#include <cerrno>
#include <ctime>
#include <optional>

#include "common/platform/calendar.h"
#include "common/platform/file.h"
#include "stages/archive/local_time.h"

namespace pellmora {
namespace {

struct FileSource {
  std::string path;
  std::optional<FileReadFailure>* failure;
  platform::File file;
  zip_error_t error;
};

// Records why the file cannot be read and returns libzip's failure value.
zip_int64_t fail(FileSource& source, int errorNumber,
                 const std::string& reason) {
  // Only the first failure is kept, so a later one cannot hide the cause.
  if (!source.failure->has_value()) {
    *source.failure = FileReadFailure{source.path, reason};
  }
  zip_error_set(&source.error, ZIP_ER_READ, errorNumber);
  return -1;
}

zip_int64_t failWith(FileSource& source, std::error_code error) {
  return fail(source, error.value(), error.message());
}

// The MS-DOS date fields cover the local years 1980 to 2107 only; a time
// outside them is clamped to the nearest end, where libzip would otherwise
// keep the month and day of an earlier year or wrap a later year around.
std::time_t representableInDosFields(std::time_t time) {
  const std::optional<std::tm> local = platform::localFields(time);
  if (!local) return time;
  const std::tm& fields = *local;
  // tm_year counts from 1900: 79 means 1979 and is raised to the start of 1980, while 207 means
  // 2107 and passes unchanged.
  if (fields.tm_year + 1900 < 1980) return localTime(1980, 1, 1, 0, 0, 0);
  if (fields.tm_year + 1900 > 2107) {
    // DOS time stores seconds halved, so 58 (stored as 29) is the last second it can hold.
    return localTime(2107, 12, 31, 23, 59, 58);
  }
  return time;
}

zip_int64_t describe(FileSource& source, void* data, zip_uint64_t length) {
  auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
  if (stat == nullptr) return -1;
  std::error_code error;
  const platform::FileStatus status = platform::statusOf(source.path, error);
  if (error) return failWith(source, error);
  if (!status.regular) return fail(source, EINVAL, "not a regular file");
  // Resets the valid mask, so it must come before the fields are filled in and flagged.
  zip_stat_init(stat);
  stat->size = static_cast<zip_uint64_t>(status.size);
  stat->mtime = representableInDosFields(status.modified);
  stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

// A FIFO that has taken the file's place does not block the open; the type
// check then refuses it.
zip_int64_t open(FileSource& source) {
  std::error_code error;
  source.file = platform::openForReading(source.path, error, true);
  if (!source.file.isOpen()) return failWith(source, error);
  // Asks the open handle, not the path, so the check covers the very file that will be read.
  const platform::FileStatus status = source.file.status(error);
  if (error) return failWith(source, error);
  if (!status.regular) return fail(source, EINVAL, "not a regular file");
  return 0;
}

zip_int64_t read(FileSource& source, void* data, zip_uint64_t length) {
  std::error_code error;
  const std::size_t count =
      source.file.read(data, static_cast<std::size_t>(length), error);
  if (error) return failWith(source, error);
  // A count of 0 tells libzip that the data has ended.
  return static_cast<zip_int64_t>(count);
}

void close(FileSource& source) { source.file = platform::File(); }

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
      // The -1 ends the variadic list of commands.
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
  auto* source = new FileSource{path, &failure, {}, {}};
  zip_error_init(&source->error);
  zip_source_t* created = zip_source_function(archive, callback, source);
  // Without a created source libzip never sends the free command, so the state is released here.
  if (created == nullptr) {
    zip_error_fini(&source->error);
    delete source;
  }
  return created;
}

}  // namespace pellmora
