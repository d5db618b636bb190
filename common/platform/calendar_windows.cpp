/*
 * Converts times through Microsoft's localtime_s and gmtime_s, which take the result first and
 * return zero on success.
 */
#include "common/platform/calendar.h"

namespace pellmora::platform {

std::optional<std::tm> localFields(std::time_t time) {
  std::tm fields{};
  if (localtime_s(&fields, &time) != 0) return std::nullopt;
  return fields;
}

std::optional<std::tm> utcFields(std::time_t time) {
  std::tm fields{};
  if (gmtime_s(&fields, &time) != 0) return std::nullopt;
  return fields;
}

}  // namespace pellmora::platform
