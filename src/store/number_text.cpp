/*
 * Turns numbers into text and back without using the locale. FloatToText takes the digits and
 * exponent from to_chars and places the separator itself, so the rounding is done once, before the
 * notation is chosen. ReadExactDecimal and ExactDecimalText work on an integer count of units with
 * a number of places, so no step passes through a floating value and trailing zeros survive.
 */
#include "store/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tavrino::store {

std::string FloatToText(double value, char decimalSeparator) {
  // Negative zero compares equal to 0.0 as well, so it leaves here without a sign.
  if (value == 0.0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";

  // Round to 15 significant digits: d.dddddddddddddde±x (locale-independent).
  char buffer[64];
  // Precision 14 counts the digits after the point; with the one before it that makes 15.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  if (error != std::errc()) return "0";
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  const bool negative = text.front() == '-';
  const std::size_t mantissaStart = negative ? 1 : 0;
  const std::size_t ePos = text.find('e');
  std::string digits;  // the significant digits, trailing zeros dropped
  for (std::size_t i = mantissaStart; i < ePos; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent is that of the rounded value: 999999999999999.9 becomes 1.00000000000000e+15 and
  // so prints as "1E15".
  const int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());

  std::string result = negative ? "-" : "";
  if (exponent >= -4 && exponent < 15) {
    // 0.00025 has digits "25" and exponent -4: "0", the separator, three zeros, then "25".
    if (exponent < 0) {
      result += '0';
      result += decimalSeparator;
      result.append(static_cast<std::size_t>(-exponent - 1), '0');
      result += digits;
    } else {
      // 1500 has digits "15" and exponent 3, so two zeros fill up its four integer digits; 1234.5
      // is split after "1234".
      const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= integerDigits) {
        result += digits;
        result.append(integerDigits - digits.size(), '0');
      } else {
        result += digits.substr(0, integerDigits);
        result += decimalSeparator;
        result += digits.substr(integerDigits);
      }
    }
  } else {
    result += digits.front();
    if (digits.size() > 1) {
      result += decimalSeparator;
      result += digits.substr(1);
    }
    result += 'E';
    result += std::to_string(exponent);
  }
  return result;
}

std::string CountText(std::int64_t value) {
  // Negating as unsigned also works for the lowest int64 value, which has no positive counterpart.
  const std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value)
                                                      : static_cast<std::uint64_t>(value));
  std::string text = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // In "4210" three digits remain at i = 1, so the dot goes there.
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back('.');
    text.push_back(digits[i]);
  }
  return text;
}

std::optional<ExactDecimal> ReadExactDecimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A digit is required before the point but not after it: "3." reads as 3 with no places, ".5" as
  // none. Leading zeros count towards the limit.
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      whole.size() + fraction.size() > static_cast<std::size_t>(kExactDigits)) {
    return std::nullopt;
  }
  ExactDecimal value;
  for (const char c : whole) value.units = value.units * 10 + (c - '0');
  for (const char c : fraction) value.units = value.units * 10 + (c - '0');
  if (negative) value.units = -value.units;
  value.places = static_cast<int>(fraction.size());
  return value;
}

std::string ExactDecimalText(const ExactDecimal& value) {
  ExactDecimal::Units units = value.units < 0 ? -value.units : value.units;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(units % 10)));
    units /= 10;
  } while (units != 0);
  const auto places = static_cast<std::size_t>(value.places);
  // At least one digit must stand before the point: 5 units with 3 places become "0005", then
  // "0.005".
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  if (places > 0) digits.insert(digits.size() - places, 1, '.');
  return value.units < 0 ? "-" + digits : digits;
}

// An exponent of zero or less gives 1; 38 is the largest whose power fits in Units.
ExactDecimal::Units PowerOfTen(int exponent) {
  ExactDecimal::Units power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

}  // namespace tavrino::store
