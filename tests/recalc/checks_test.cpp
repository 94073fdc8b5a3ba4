// The checks a value passes before it is written into a statement.

#include <gtest/gtest.h>

#include "recalc/comandos.h"
#include "recalc/comum.h"
#include "store/store_error.h"

namespace tavrino::recalc {
namespace {

struct CheckCase {
  const char* value;
  bool wholeNumber;
  bool number;
};

TEST(ValueChecks, AcceptOnlyPlainNumbers) {
  // A point needs digits on both sides, and an exponent takes a minus but no plus: "2E-5" passes,
  // "1E+5" does not. "1E15" is a number but not a whole one, since EhInteiro goes by the form and
  // not the value.
  const CheckCase cases[] = {
      {"0", true, true},        {"42", true, true},      {"-7", true, true},
      {"12.5", false, true},    {"-0.25", false, true},  {"1E15", false, true},
      {"2E-5", false, true},    {"1.5e20", false, true}, {"", false, false},
      {"-", false, false},      {"--1", false, false},   {"1.", false, false},
      {".5", false, false},     {"1E", false, false},    {"1E+5", false, false},
      {"12,5", false, false},   {" 1", false, false},    {"1 ", false, false},
      {"1;drop", false, false}, {"0x10", false, false},  {"1 or 1=1", false, false},
      {"1.2.3", false, false},  {"NAN", false, false},   {"1e5e5", false, false},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(EhInteiro(c.value), c.wholeNumber) << '"' << c.value << '"';
    EXPECT_EQ(EhNumero(c.value), c.number) << '"' << c.value << '"';
  }
}

TEST(ValueChecks, QuantityGoesInWithAPointAndEmptyMeansNone) {
  EXPECT_EQ(QuantidadeSql("12,5", "Grade 1", "quantidade"), "12.5");
  // Empty text passes through as empty instead of throwing, although EhNumero refuses it.
  EXPECT_EQ(QuantidadeSql("", "Grade 1", "quantidade"), "");
  try {
    QuantidadeSql("1,2,3", "Grade 1", "quantidade de entradas");
    FAIL() << "took 1,2,3";
  } catch (const store::StoreError& e) {
    // The message quotes the value as it was given, with its commas, after the item and the field
    // name the caller passed.
    EXPECT_STREQ(e.what(), "Grade 1: quantidade de entradas \"1,2,3\" não é um número");
  }
}

TEST(TrocaVirgula, ReplacesEveryCommaAndNothingElse) {
  EXPECT_EQ(TrocaVirgula(""), "");
  EXPECT_EQ(TrocaVirgula("12,5"), "12.5");
  // Neighbouring commas each become a point, and the text need not be a number.
  EXPECT_EQ(TrocaVirgula(",a,,b."), ".a..b.");
}

}  // namespace
}  // namespace tavrino::recalc
