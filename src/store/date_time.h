#pragma once

#include <cstdint>
#include <string>

namespace tavrino::store {

// A date-time value counted from day zero, 30 December 1899, 00:00:00. NULL reads as zero.
struct DateTime {
  std::int64_t days = 0;          // whole days since 30 December 1899 (may be negative)
  std::int32_t msOfDay = 0;       // milliseconds since midnight, 0 .. 86'399'999

  static DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0,
                            int second = 0, int millisecond = 0);
  void ToCivil(int& year, int& month, int& day) const;
  int Hour() const { return msOfDay / 3'600'000; }
  int Minute() const { return msOfDay / 60'000 % 60; }
  int Second() const { return msOfDay / 1'000 % 60; }

  bool operator==(const DateTime&) const = default;
};

// "yyyymmdd": four-digit year (zero padded), two-digit month and day.
std::string FormatYyyymmdd(const DateTime& value);

// "hh:mm:ss" on the 24-hour clock, every field two digits, each ':' written as timeSeparator.
std::string FormatHhmmss(const DateTime& value, char timeSeparator);

}  // namespace tavrino::store
