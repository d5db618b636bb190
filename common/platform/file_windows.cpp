/*
 * Wraps Win32 file handles in the movable File class and supplies the path-based helpers around
 * it. UTF-8 paths pass through toWidePath before they reach a file function. The open functions
 * share one helper that turns a failed CreateFileW into a closed File with the reason in error; an
 * open File then owns its handle until close(), a move or its destructor. The value -1 in native_
 * means closed. Functions that take an error clear it on success, so callers can reuse one
 * error_code across calls.
 */
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/platform/file.h"
#include "common/platform/last_error.h"
#include "common/platform/utf16.h"

namespace pellmora::platform {
namespace {

HANDLE handleOf(File::Native native) {
  return reinterpret_cast<HANDLE>(native);
}

File::Native nativeOf(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE
             ? -1
             : reinterpret_cast<File::Native>(handle);
}

// Seconds since 1601 in 100 ns steps, as time_t.
std::time_t timeOf(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::uint64_t kSecondsTo1970 = 11'644'473'600;
  // Both terms are made signed before the subtraction, so a time before 1970 comes out negative
  // rather than wrapping. For example, 116444736010000000 ticks give 11644473601 seconds, and less
  // 11644473600 that is 1.
  return static_cast<std::time_t>(ticks.QuadPart / kTicksPerSecond) -
         static_cast<std::time_t>(kSecondsTo1970);
}

FileStatus statusOfHandle(HANDLE handle, std::error_code& error) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    error = lastError();
    return {};
  }
  error.clear();
  FileStatus status;
  // Regular needs both tests: the handle must belong to a disk, which leaves out pipes and
  // consoles, and must not be a folder, which backup semantics can open.
  status.regular =
      GetFileType(handle) == FILE_TYPE_DISK &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // A high half of 1 and a low half of 5 make 4294967301; the high half is widened first because
  // shifting a 32-bit value by 32 is undefined.
  status.size = (std::uint64_t(information.nFileSizeHigh) << 32) |
                information.nFileSizeLow;
  status.modified = timeOf(information.ftLastWriteTime);
  status.volume = information.dwVolumeSerialNumber;
  status.index = (std::uint64_t(information.nFileIndexHigh) << 32) |
                 information.nFileIndexLow;
  return status;
}

File open(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
          std::error_code& error) {
  // Shared for deleting too, so that a file being read can still be
  // replaced, as elsewhere.
  const HANDLE handle =
      CreateFileW(toWidePath(path).c_str(), access,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastError();
    return File();
  }
  error.clear();
  return File(nativeOf(handle));
}

}  // namespace

File::~File() {
  if (isOpen()) CloseHandle(handleOf(native_));
}

// The source is left at -1, so its destructor closes nothing and the handle has one owner.
File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Self-assignment would otherwise close the handle and then keep its dead value.
  if (this != &other) {
    if (isOpen()) CloseHandle(handleOf(native_));
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

bool File::isOpen() const { return native_ != -1; }

// Reads until size bytes are in, the end is reached or an error occurs. The count returned
// includes bytes read before a failure, so a short count means the end only when error is clear.
std::size_t File::read(void* into, std::size_t size, std::error_code& error) {
  auto* bytes = static_cast<char*>(into);
  std::size_t done = 0;
  error.clear();
  while (done < size) {
    // ReadFile takes a 32-bit count, so a request goes in pieces of at most 1 GiB; cast directly,
    // a size of exactly 4 GiB would become 0.
    const DWORD ask =
        static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handleOf(native_), bytes + done, ask, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      error = lastError();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Succeeds only when the whole buffer is written; on failure a first part of it may already be in
// the file. A size of 0 makes no call and succeeds.
bool File::writeAll(const void* bytes, std::size_t size,
                    std::error_code& error) {
  const auto* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const DWORD ask =
        static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(handleOf(native_), from + done, ask, &wrote, nullptr)) {
      error = lastError();
      return false;
    }
    // A successful call that took nothing would otherwise repeat forever.
    if (wrote == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    done += wrote;
  }
  error.clear();
  return true;
}

std::int64_t File::seek(std::int64_t offset, int whence,
                        std::error_code& error) {
  const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                       : whence == SEEK_CUR ? FILE_CURRENT
                                            : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handleOf(native_), distance, &position, method)) {
    error = lastError();
    return -1;
  }
  error.clear();
  return position.QuadPart;
}

FileStatus File::status(std::error_code& error) const {
  return statusOfHandle(handleOf(native_), error);
}

bool File::flush(std::error_code& error) {
  if (!FlushFileBuffers(handleOf(native_))) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

bool File::close(std::error_code& error) {
  // native_ becomes -1 before the result is known, so the destructor does not close the handle a
  // second time, even after a failure.
  if (!CloseHandle(handleOf(std::exchange(native_, -1)))) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

File openForReading(const std::string& path, std::error_code& error,
                    bool sequential) {
  // Opening a named pipe or device does not wait; the caller refuses what
  // is not a file on a disk. Backup semantics open a folder too (else it
  // gives "Access denied"), so that status() can tell it is no file.
  return open(
      path, GENERIC_READ, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0),
      error);
}

File createNewFile(const std::string& path, std::error_code& error) {
  // CREATE_NEW fails on any entry there, a link included.
  return open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
              FILE_ATTRIBUTE_NORMAL, error);
}

File openForFlushing(const std::string& path, std::error_code& error) {
  // FlushFileBuffers needs a handle with write access.
  return open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
              FILE_ATTRIBUTE_NORMAL, error);
}

std::FILE* openStream(const std::filesystem::path& path, const char* mode) {
  return _wfopen(toWidePath(toUtf8(path.native())).c_str(),
                 toUtf16(mode).c_str());
}

std::string pathForLibraries(const std::string& path) {
  return toUtf8(toWidePath(path));
}

EntryKind entryKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
  // This comes first because a link to a folder carries the folder attribute as well, and the
  // attributes are those of the link itself.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::RegularFile;
}

FileStatus statusOf(const std::string& path, std::error_code& error) {
  // Attributes only; backup semantics open folders too.
  File file = open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS, error);
  if (!file.isOpen()) return {};
  return file.status(error);
}

bool replaceFile(const std::string& from, const std::string& to,
                 std::error_code& error) {
  // Without a flag that allows copying, a move to another volume fails instead of turning into a
  // copy and delete.
  if (!MoveFileExW(toWidePath(from).c_str(), toWidePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = lastError();
    return false;
  }
  error.clear();
  return true;
}

// MOVEFILE_WRITE_THROUGH has put the entry on the disk already.
void flushFolder(const std::string&) {}

bool removeFile(const std::string& path) {
  return DeleteFileW(toWidePath(path).c_str()) != 0;
}

bool folderWritable(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(toWidePath(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::size_t longestFileName(const std::string& folder) {
  std::wstring root(MAX_PATH + 1, L'\0');
  DWORD longest = 0;
  // The volume is found from the folder first, since the limit on one name depends on its file
  // system; if either query fails, 255 is used.
  if (GetVolumePathNameW(toWidePath(folder).c_str(), root.data(),
                         static_cast<DWORD>(root.size())) &&
      GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest,
                            nullptr, nullptr, 0) &&
      longest > 0) {
    return longest;
  }
  return 255;
}

std::size_t fileNameLength(std::string_view name) {
  // One unit for each character, two for one beyond U+FFFF (a four-byte
  // sequence, whose lead byte is 0xF0 or above).
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes add nothing: a name of three characters that take one, two and four bytes
    // gives 1 + 1 + 2 = 4 units.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace pellmora::platform
