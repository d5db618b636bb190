/*
 * Checks utcFields against a known leap day and localFields against mktime, its inverse, so that
 * the test holds in whatever time zone it runs.
 */
#include "common/platform/calendar.h"

#include <gtest/gtest.h>

namespace pellmora::platform {
namespace {

TEST(Calendar, UtcFieldsCountFrom1900AndMonthsFromZero) {
  const std::optional<std::tm> fields = utcFields(951782400);  // 2000-02-29
  ASSERT_TRUE(fields);
  // 2000 less 1900 is 100; February is month 1.
  EXPECT_EQ(fields->tm_year, 100);
  EXPECT_EQ(fields->tm_mon, 1);
  EXPECT_EQ(fields->tm_mday, 29);
  EXPECT_EQ(fields->tm_hour, 0);
}

TEST(Calendar, LocalFieldsRoundTripThroughMktime) {
  const std::time_t time = 1700000000;
  std::optional<std::tm> fields = localFields(time);
  ASSERT_TRUE(fields);
  EXPECT_EQ(std::mktime(&*fields), time);
}

}  // namespace
}  // namespace pellmora::platform
