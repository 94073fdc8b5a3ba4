#pragma once

#include <string>

namespace tavrino::store {

// The desktop's regional settings that number and time texts follow. The store layer never reads
// the locale itself: the program reads the desktop's settings and hands them in.
struct RegionalSettings {
  char decimalSeparator = '.';
  char timeSeparator = ':';
  // Long time format: the hour with or without a leading zero, 12- or 24-hour clock, and on a
  // 12-hour clock the AM/PM marker in front (followed by a blank) or behind (after a blank).
  bool hourLeadingZero = true;
  bool twelveHour = false;
  bool markerInFront = false;
  std::string amMarker = "AM";
  std::string pmMarker = "PM";

  bool operator==(const RegionalSettings&) const = default;
};

}  // namespace tavrino::store
