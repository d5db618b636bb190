// The program's temporary files: a new file is written under a hidden name
// beside its destination and takes the destination's name only once it is
// complete and on disk. Names look like
//   .<destination name>.<host>.<process>-<count>.tmp
// with <host> eight hex digits of this machine's name; a destination name too
// long to fit is shortened, so any name the folder allows can be written.
// Every temporary file of the process is known until it is committed or
// removed, so that an interrupted run can remove them before it exits, and a
// later run can tell a file left by a process that no longer runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/platform/file.h"
#include "common/platform/system.h"

namespace pellmora {

// Room left after a temporary name for a suffix that a library adds to it
// (libzip adds ".XXXXXX", on Windows "." and 8 hexadecimal digits).
inline constexpr std::size_t kTemporaryNameSpare = platform::kWindows ? 9 : 7;

// A unique temporary path beside `destination`, at most the longest name a
// folder takes less kTemporaryNameSpare.
std::string temporaryPathFor(const std::string& destination);

// Whether `fileName` (no folder) is a temporary file of this program, or one
// that a library made from such a name.
bool isTemporaryFileName(const std::string& fileName);

// A new, empty temporary file beside its destination, created exclusively
// (never through an existing name or link) with the permissions a new file
// gets (0666 less the umask). Removed when dropped unless committed.
class TemporaryFile {
 public:
  // Throws std::runtime_error naming the folder and the system's reason, or
  // the destination when it is there but neither a file nor a link.
  explicit TemporaryFile(std::string destination);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  platform::File& file() { return file_; }
  const std::string& path() const { return path_; }
  const std::string& destination() const { return destination_; }

  // Appends `bytes`. Throws std::runtime_error with the system's reason (the
  // caller names the file).
  void write(std::string_view bytes);

  // Flushes the file to disk, closes it, renames it to the destination
  // (replacing a file or link there) and flushes the folder. Throws
  // std::runtime_error naming the file and the system's reason.
  void commit();

 private:
  std::string destination_;
  std::string path_;
  platform::File file_;
  bool committed_ = false;
};

// Writes `text` as the whole new content of `path` through a TemporaryFile:
// `path` holds its old content or the new one, never a part, and a link
// there is replaced, not written through. Throws std::runtime_error with
// the system's reason (the caller names the file).
void replaceFileContents(const std::string& path, std::string_view text);

// Makes `file` durable: its data on disk, then under `destination`, then the
// folder's entry on disk. For a file written by a library under its own
// temporary name. Throws std::runtime_error naming the file and the reason.
void commitDurably(const std::string& file, const std::string& destination);

// Keeps `path` (a temporary file written by someone else, such as a
// library) among the files removeLiveTemporaries removes, until forgotten.
void rememberTemporary(const std::string& path);
void forgetTemporary(const std::string& path);

// Removes every temporary file this process has not committed or removed
// yet; for an interrupted run, just before it exits.
void removeLiveTemporaries();

// Removes the temporary files in `folder` made for `destinationName` by a
// process of this machine that no longer runs, passing each removed path
// to `removed`.
void removeStaleTemporaries(
    const std::string& folder, const std::string& destinationName,
    const std::function<void(const std::string&)>& removed);

// "<what> <path>: <the system's reason for `error`>".
std::string systemError(const std::string& what, const std::string& path,
                        std::error_code error);

}  // namespace pellmora
