#include <stdlib.h>

#include "common/platform/utf16.h"
#include "testing/environment.h"

namespace pellmora {

std::optional<std::string> environmentValue(const std::string& name) {
  const wchar_t* value = ::_wgetenv(platform::toUtf16(name).c_str());
  if (value == nullptr) return std::nullopt;
  return platform::toUtf8(value);
}

// The C runtime's copy of the environment, which getenv reads, and the
// system's, which started programs inherit, both change.
void setEnvironmentValue(const std::string& name,
                         const std::optional<std::string>& value) {
  // An empty value removes the variable.
  ::_wputenv_s(platform::toUtf16(name).c_str(),
               value ? platform::toUtf16(*value).c_str() : L"");
}

}  // namespace pellmora
