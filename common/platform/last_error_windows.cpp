/*
 * Translates Windows error codes into std::error_code, with lastError passing the calling thread's
 * current code through windowsError.
 */
#include <windows.h>

#include "common/platform/last_error.h"

namespace pellmora::platform {

std::error_code windowsError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    default:
      // Other codes keep their Windows number: ERROR_ACCESS_DENIED stays 5 in the system category.
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code lastError() { return windowsError(GetLastError()); }

}  // namespace pellmora::platform
