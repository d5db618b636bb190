#include <windows.h>

#include "testing/host_path.h"

namespace pellmora {

std::string hostPath(const std::filesystem::path& path) {
  // Wine's kernel32 alone has this function; the Unix path it returns is
  // the host's to free.
  using UnixName = char*(CDECL*)(const wchar_t*);
  static const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                     "wine_get_unix_file_name")));
  if (unixName == nullptr) return path.string();
  char* name = unixName(std::filesystem::absolute(path).c_str());
  if (name == nullptr) return path.string();
  std::string unix(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

}  // namespace pellmora
