/*
 * Locks a folder through a named mutex whose name is derived from the folder, so that different
 * spellings of its path meet at one mutex. tryLock opens the folder to get its final path, hashes
 * that into the name, creates or opens the mutex and tests it without waiting; wait() then blocks
 * on the handle tryLock left in native_.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/platform/folder_lock.h"
#include "common/platform/utf16.h"

namespace pellmora::platform {
namespace {

HANDLE handleOf(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// The folder's final path (links resolved), in upper case, or nothing when
// the folder cannot be opened.
std::wstring finalPath(const std::string& folder) {
  const HANDLE handle =
      CreateFileW(toWidePath(folder).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(),
                                           static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED);
  // On a short buffer the call returns the size needed with the terminator, on success the length
  // without it. A 299-character path first gives 300, then fits and gives 299.
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, path.data(),
                                       static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

// A mutex name cannot hold a backslash and is at most MAX_PATH long: the
// path's 64-bit FNV-1a hash stands for it.
std::wstring mutexName(const std::wstring& path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  }
  // Sixteen hexadecimal digits and the terminator.
  wchar_t text[17];
  std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return L"Local\\pellmora-folder-" + std::wstring(text);
}

}  // namespace

FolderLockHandle::~FolderLockHandle() { release(); }

void FolderLockHandle::release() {
  if (native_ != -1) {
    // After Held without a successful wait() this thread does not own the mutex; ReleaseMutex then
    // just fails, and closing the handle is what matters.
    ReleaseMutex(handleOf(native_));
    CloseHandle(handleOf(native_));
  }
  native_ = -1;
}

FolderLockHandle::Attempt FolderLockHandle::tryLock(const std::string& folder) {
  release();
  const std::wstring path = finalPath(folder);
  if (path.empty()) return Attempt::Unlockable;
  // Created unowned: the mutex may exist already, so only the wait below decides who holds it.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(path).c_str());
  if (mutex == nullptr) return Attempt::Unlockable;
  native_ = reinterpret_cast<std::intptr_t>(mutex);
  switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without releasing it
      return Attempt::Locked;
    case WAIT_TIMEOUT:
      // The handle stays open for wait().
      return Attempt::Held;
    default:
      CloseHandle(mutex);
      native_ = -1;
      return Attempt::Unlockable;
  }
}

bool FolderLockHandle::wait() {
  const DWORD result = WaitForSingleObject(handleOf(native_), INFINITE);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return true;
  CloseHandle(handleOf(native_));
  native_ = -1;
  return false;
}

}  // namespace pellmora::platform
