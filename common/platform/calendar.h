// Broken-down times, as the C library's reentrant conversions give them.
#pragma once

#include <ctime>
#include <optional>

namespace pellmora::platform {

// `time` in the local time zone, or nothing when it cannot be expressed.
std::optional<std::tm> localFields(std::time_t time);

// `time` in UTC, or nothing when it cannot be expressed.
std::optional<std::tm> utcFields(std::time_t time);

}  // namespace pellmora::platform
