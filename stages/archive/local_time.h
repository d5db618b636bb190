// Local dates and times as the archive's MS-DOS time fields count them.
#pragma once

#include <ctime>

namespace pellmora {

// The time_t of a local date and time (month and day from 1), with daylight
// saving time as the time zone has it on that date.
inline std::time_t localTime(int year, int month, int day, int hour, int minute,
                             int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

}  // namespace pellmora
