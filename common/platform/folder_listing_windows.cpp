#include <windows.h>

#include "common/platform/folder_listing.h"
#include "common/platform/last_error.h"
#include "common/platform/utf16.h"

namespace pellmora::platform {
namespace {

// Symbolic links and junctions are links; other reparse points (files kept
// in the cloud, deduplicated files) are the files and folders they show.
bool isLink(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

EntryKind kindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::RegularFile;
}

// What the link `path` names: the file or folder at its end, if any.
EntryKind linkTarget(const std::string& path) {
  const HANDLE handle =
      CreateFileW(toWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return EntryKind::Missing;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  return known ? kindOfAttributes(information.dwFileAttributes)
               : EntryKind::Other;
}

std::string joined(const std::string& folder, const std::string& name) {
  const char last = folder.back();
  return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

}  // namespace

std::vector<ListedEntry> listFolder(const std::string& folder,
                                    std::error_code& error) {
  // FindFirstFileExW would take an empty folder's pattern "\*" as the
  // drive's root, and a file's pattern as a search that finds nothing.
  if (folder.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  const DWORD attributes = GetFileAttributesW(toWidePath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = lastError();
    return {};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = std::make_error_code(std::errc::not_a_directory);
    return {};
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(
      toWidePath(joined(folder, "*")).c_str(), FindExInfoBasic, &found,
      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    error = lastError();
    return {};
  }
  std::vector<ListedEntry> listed;
  do {
    const std::wstring_view wide(found.cFileName);
    if (wide == L"." || wide == L"..") continue;
    std::string name = toUtf8(wide);
    if (isLink(found)) {
      const EntryKind target = linkTarget(joined(folder, name));
      listed.push_back({std::move(name), EntryKind::Link, target});
    } else {
      const EntryKind kind = kindOfAttributes(found.dwFileAttributes);
      listed.push_back({std::move(name), kind, kind});
    }
  } while (FindNextFileW(search, &found));
  const DWORD end = GetLastError();
  FindClose(search);
  if (end != ERROR_NO_MORE_FILES) {
    error = windowsError(end);
    return {};
  }
  error.clear();
  return listed;
}

}  // namespace pellmora::platform
