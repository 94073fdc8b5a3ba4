/*
 * Converts between civil dates and a day count from 1899-12-30 plus milliseconds of the day, and
 * writes the date and time as fixed-pattern text. Both directions pass through days since
 * 1970-01-01 and must shift by the same kDayZero to undo each other.
 */
#include "store/date_time.h"

#include <cstdio>

namespace tavrino::store {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day falls last and
  // shifts no other month.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Comes to -25569.
const std::int64_t kDayZero = DaysFromCivil(1899, 12, 30);

}  // namespace

DateTime DateTime::FromCivil(int year, int month, int day, int hour, int minute, int second,
                             int millisecond) {
  DateTime value;
  // A day past the month's end runs on: April 31 counts as May 1.
  value.days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
               kDayZero;
  value.msOfDay = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  return value;
}

void DateTime::ToCivil(int& year, int& month, int& day) const {
  const std::int64_t z = days + kDayZero + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing: the era's last day, 146096, gives 145999 / 365 = 399,
  // not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

std::string FormatYyyymmdd(const DateTime& value) {
  int year = 0, month = 0, day = 0;
  value.ToCivil(year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

std::string FormatHhmmss(const DateTime& value, char timeSeparator) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", value.Hour(), timeSeparator,
                value.Minute(), timeSeparator, value.Second());
  return text;
}

}  // namespace tavrino::store
