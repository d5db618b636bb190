// The calling thread's last Windows error (built for Windows only).
#pragma once

#include <system_error>

namespace pellmora::platform {

// GetLastError() as an error code; the errors that callers tell apart (a
// name that is there already, one that is not) as the portable conditions.
std::error_code lastError();

// The same for an error code that GetLastError() gave earlier.
std::error_code windowsError(unsigned long code);

}  // namespace pellmora::platform
