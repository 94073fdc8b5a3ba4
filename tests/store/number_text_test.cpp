/*
 * Pins down how numbers become text: floating-point values with a chosen decimal separator and 15
 * significant digits, and counts with grouped thousands.
 */
#include "store/number_text.h"

#include <gtest/gtest.h>

namespace tavrino::store {
namespace {

struct NumberCase {
  double value;
  char separator;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.text << " with '" << c.separator << "'";
}

class NumberTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, RendersLikeTheDesktop) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(FloatToText(c.value, c.separator), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTextTest,
    ::testing::Values(NumberCase{12.5, ',', "12,5"}, NumberCase{12.5, '.', "12.5"},
                      NumberCase{5, ',', "5"}, NumberCase{-3, ',', "-3"},
                      NumberCase{0, ',', "0"}, NumberCase{-0.0, ',', "0"},
                      NumberCase{0.1 + 0.2, ',', "0,3"}, NumberCase{1e15, ',', "1E15"},
                      NumberCase{2e-5, ',', "2E-5"}, NumberCase{1.5e20, ',', "1,5E20"},
                      NumberCase{-2.5e-7, '.', "-2.5E-7"}, NumberCase{0.0001, ',', "0,0001"},
                      NumberCase{0.00012, '.', "0.00012"},
                      NumberCase{999999999999999.0, '.', "999999999999999"},
                      // 15 significant digits: rounding may carry into the exponent form
                      NumberCase{999999999999999.9, '.', "1E15"},
                      NumberCase{123456.789, ',', "123456,789"},
                      NumberCase{1234567890.12345678, '.', "1234567890.12346"},
                      NumberCase{100, '.', "100"}, NumberCase{-0.5, ',', "-0,5"}));

// Groups of three are counted from the right, so 999 has no point, 1000 has one and 1234567 has
// two.
TEST(CountTextTest, SeparatesThousandsWithAPoint) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},        {37, "37"},          {999, "999"},           {1000, "1.000"},
      {4210, "4.210"}, {100000, "100.000"}, {1234567, "1.234.567"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(CountText(value), text);
}

}  // namespace
}  // namespace tavrino::store
