/*
 * Pins down the day count behind DateTime and the date and time texts made from it, for the epoch
 * and for a table of civil dates.
 */
#include "store/date_time.h"

#include <gtest/gtest.h>

namespace tavrino::store {
namespace {

TEST(DateTimeTest, DayZeroIsThirtiethOfDecember1899) {
  const DateTime zero{};
  EXPECT_EQ(FormatYyyymmdd(zero), "18991230");
  EXPECT_EQ(FormatHhmmss(zero, ':'), "00:00:00");
  EXPECT_EQ(DateTime::FromCivil(1899, 12, 30), zero);
  // December 30 is day 0 and December 31 is day 1, so January 1, 1900 is day 2.
  EXPECT_EQ(DateTime::FromCivil(1900, 1, 1).days, 2);
}

struct FormatCase {
  DateTime value;
  char separator;
  const char* date;
  const char* time;
};

// Lets a failing case print as its expected texts instead of raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.date << " " << c.time; }

class DateTimeFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DateTimeFormatTest, FormatsDateAndTimeLiterals) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatYyyymmdd(c.value), c.date);
  EXPECT_EQ(FormatHhmmss(c.value, c.separator), c.time);
}

// Milliseconds are cut, not rounded: 23:59:59.999 stays 23.59.59. The year 800 is padded to four
// digits, and a date without a time reads as midnight.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeFormatTest,
    ::testing::Values(FormatCase{DateTime::FromCivil(2024, 1, 5, 9, 3, 7), ':', "20240105", "09:03:07"},
                      FormatCase{DateTime::FromCivil(2024, 2, 29, 23, 59, 59, 999), '.', "20240229",
                                 "23.59.59"},
                      FormatCase{DateTime::FromCivil(1999, 12, 31, 12, 0, 0), ':', "19991231",
                                 "12:00:00"},
                      FormatCase{DateTime::FromCivil(800, 3, 1), ':', "08000301", "00:00:00"}));

}  // namespace
}  // namespace tavrino::store
