#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::store {

// The text of a floating value as the program shows and splices it: rounded to at most 15
// significant digits, no trailing fraction zeros, no grouping, the given decimal separator, plain
// positional notation for zero and for magnitudes in [1e-4, 1e15), else exponent form ("1E15",
// "2E-5", "1,5E20").
std::string FloatToText(double value, char decimalSeparator);

// A count as the program's messages write it, its thousands separated by '.': "4.210".
std::string CountText(std::int64_t value);

// A plain decimal figure, exactly: units × 10^-places.
struct ExactDecimal {
  __extension__ using Units = __int128;
  Units units = 0;
  int places = 0;
};
// The most digits an ExactDecimal is read with, leaving room to add many of them up.
constexpr int kExactDigits = 36;

// "[-]digits[.digits]" (a value as the server writes a DECIMAL or an integer) with at most
// kExactDigits digits; none for anything else (an exponent form, more digits).
std::optional<ExactDecimal> ReadExactDecimal(std::string_view text);
// The figure with its places: "-3.500", "0.250", "12".
std::string ExactDecimalText(const ExactDecimal& value);
// 10^exponent.
ExactDecimal::Units PowerOfTen(int exponent);

}  // namespace tavrino::store
