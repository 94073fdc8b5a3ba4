#pragma once

#include <cstdint>
#include <string>

namespace tavrino::store {

// The text of a floating value as the program shows and splices it: rounded to at most 15
// significant digits, no trailing fraction zeros, no grouping, the given decimal separator, plain
// positional notation for zero and for magnitudes in [1e-4, 1e15), else exponent form ("1E15",
// "2E-5", "1,5E20").
std::string FloatToText(double value, char decimalSeparator);

// A count as the program's messages write it, its thousands separated by '.': "4.210".
std::string CountText(std::int64_t value);

}  // namespace tavrino::store
