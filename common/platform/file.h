// Files as the system opens them, named by UTF-8 paths (on Windows turned
// into UTF-16 at the system's interface, never read in the ANSI code page),
// always in binary mode and never inherited by a program started meanwhile.
// Failures are reported as std::error_code values whose message() is the
// system's own reason; the caller names the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "common/platform/system.h"

namespace pellmora::platform {

// What a path names, not following a link at its end.
enum class EntryKind { Missing, RegularFile, Link, Folder, Other };

// What the system knows of an open file.
struct FileStatus {
  bool regular = false;      // a regular file, not a device, FIFO or folder
  std::uint64_t size = 0;    // in bytes
  std::time_t modified = 0;  // the last change of its contents
  // Which file it is: two names of one file give the same pair (device and
  // inode; on Windows volume serial number and file index).
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// An open file, closed when dropped.
class File {
 public:
  // The system's handle: a descriptor, or on Windows a HANDLE.
  using Native = std::intptr_t;

  File() = default;
  explicit File(Native native) : native_(native) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const;
  Native native() const { return native_; }

  // Up to `size` bytes into `into`, fewer only at the end; 0 at the end.
  // An interrupted call is repeated.
  std::size_t read(void* into, std::size_t size, std::error_code& error);
  // All `size` bytes, or false with the reason.
  bool writeAll(const void* bytes, std::size_t size, std::error_code& error);
  // Moves to `offset` from the start, the current position or the end
  // (SEEK_SET, SEEK_CUR, SEEK_END); the new position, or -1.
  std::int64_t seek(std::int64_t offset, int whence, std::error_code& error);
  FileStatus status(std::error_code& error) const;
  // Has the system put the file's data on the disk (fsync); needs a file
  // opened for writing.
  bool flush(std::error_code& error);
  // Closes the file, reporting a write error that surfaces only now.
  bool close(std::error_code& error);

 private:
  Native native_ = -1;
};

// Opens an existing file for reading without waiting on a FIFO or device
// that stands there (and without making a terminal the controlling one);
// the caller refuses what status() does not call regular. `sequential`
// tells the system that the file is read once from start to end.
File openForReading(const std::string& path, std::error_code& error,
                    bool sequential = false);

// Creates a new file for reading and writing, never through a name or a
// link that is already there (then the error is std::errc::file_exists),
// with the permissions a new file gets.
File createNewFile(const std::string& path, std::error_code& error);

// Opens an existing file for writing without changing it, so that it can
// be flushed: a file written by a library under a name of its own.
File openForFlushing(const std::string& path, std::error_code& error);

// A C stream on `path` for a library that wants one; `mode` as fopen takes
// it ("rb", "wb"). Null on failure, with errno set.
std::FILE* openStream(const std::filesystem::path& path, const char* mode);

// A C stream closed when dropped.
struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// `path` as a library that opens files by their UTF-8 names itself (libzip)
// is to be given it: on Windows, a path too long for the plain form of the
// file functions in its long form ("\\?\C:\..."); elsewhere `path` itself.
std::string pathForLibraries(const std::string& path);

// What `path` names, without following a link at its end.
EntryKind entryKind(const std::string& path);

// The status of the file `path` names (following links).
FileStatus statusOf(const std::string& path, std::error_code& error);

// Gives `from` the name `to`, replacing a file or link there, in one step.
// On Windows the step is written through to the disk before it returns.
bool replaceFile(const std::string& from, const std::string& to,
                 std::error_code& error);

// Puts the folder's entries on the disk, so that a file renamed into it
// stays renamed after a power cut. File systems that cannot flush a folder
// count as flushed; on Windows replaceFile has done it. Throws
// std::runtime_error naming the folder and the system's reason.
void flushFolder(const std::string& folder);

// Removes the file `path`; false when it cannot (errno/last error set).
bool removeFile(const std::string& path);

// Whether this process may make files in `folder`, as far as the system
// tells without trying (Windows tells nothing before a file is made: any
// folder counts).
bool folderWritable(const std::string& folder);

// The longest file name that `folder` takes, in the unit fileNameLength
// counts.
std::size_t longestFileName(const std::string& folder);

// The length of the file name `name` (UTF-8) as the system counts it
// against longestFileName: in bytes, on Windows in UTF-16 units.
std::size_t fileNameLength(std::string_view name);

// That unit, as messages name it.
inline constexpr const char* kFileNameUnit =
    kWindows ? "UTF-16 units" : "bytes";

}  // namespace pellmora::platform
