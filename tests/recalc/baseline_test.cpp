// The inventory baseline of one item as the lookup leaves it in the run state.

#include <gtest/gtest.h>

#include "loja.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

// Each case pairs the inventories of item 1 with the three fields the lookup leaves behind. The
// date and hour are expected with their SQL quotes, the count as bare text.
struct BaselineCase {
  const char* name;
  const char* fixture;  // inventories of item 1
  char decimalSeparator;
  char timeSeparator;
  const char* data;  // DataInventario, HoraInventario and QtDigitada after the lookup
  const char* hora;
  const char* qt;  // QtDigitada holds "7" before the lookup
};

// The separators reach only the count: with ',' and '.', a stored 12.5 comes back as "12,5" while
// the hour stays '23:59:58'. A NULL time becomes midnight and the zero date '18991230'. A NULL
// count empties QtDigitada, whereas no inventory at all leaves it alone.
const BaselineCase kBaselineCases[] = {
    {"NoInventoryKeepsTheCount", "", '.', ':', "", "", "7"},
    {"EarlyHourInJanuary",
     R"(INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-01-05', '09:03:07');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 12);)",
     '.', ':', "'20240105'", "'09:03:07'", "12"},
    {"DesktopSeparators",
     R"(INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-11-30', '23:59:58');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 12.5);)",
     ',', '.', "'20241130'", "'23:59:58'", "12,5"},
    {"NullCountAndTime",
     R"(INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', NULL);
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, NULL);)",
     '.', ':', "'20240310'", "'00:00:00'", ""},
    {"ZeroDate",
     R"(INSERT INTO cadInventGrade VALUES (1, 'Inventario', '0000-00-00', '10:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 3);)",
     '.', ':', "'18991230'", "'10:00:00'", "3"},
};

class Baseline : public ::testing::TestWithParam<BaselineCase> {};

TEST_P(Baseline, LeavesTheLiteralsAndTheCount) {
  const BaselineCase& c = GetParam();
  std::string fixture = "INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);";
  fixture += c.fixture;
  Loja loja(fixture);
  store::RegionalSettings settings;
  settings.decimalSeparator = c.decimalSeparator;
  settings.timeSeparator = c.timeSeparator;
  loja.connection.SetRegionalSettings(settings);
  // Whole strings, not literals: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal here.
  loja.recalculo.comandos.DataInventario = std::string("'20000101'");
  // The fields start with values that no case expects for the date and hour, so the empty literals
  // of the first case show that the lookup cleared them, and its "7" that the count was not
  // touched.
  loja.recalculo.comandos.HoraInventario = std::string("'12:00:00'");
  loja.recalculo.comandos.QtDigitada = std::string("7");

  loja.recalculo.comandos.AchaInventario("1");

  EXPECT_EQ(loja.recalculo.comandos.DataInventario, c.data);
  EXPECT_EQ(loja.recalculo.comandos.HoraInventario, c.hora);
  EXPECT_EQ(loja.recalculo.comandos.QtDigitada, c.qt);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Baseline, ::testing::ValuesIn(kBaselineCases), CaseName());

TEST(Baseline, RefusesAnIdThatIsNoWholeNumber) {
  Loja loja("INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);");
  try {
    // FAIL returns from the test, so the connection check below runs only once the id has been
    // refused with a StoreError.
    loja.recalculo.comandos.AchaInventario("1 or 1=1");
    FAIL() << "the lookup took the id";
  } catch (const store::StoreError& e) {
    EXPECT_STREQ(e.what(), "Busca de inventário: id da grade \"1 or 1=1\" não é um número inteiro");
  }
  // The fixture goes in without opening this connection, so finding it still closed shows that the
  // id is refused before anything reaches the server.
  EXPECT_FALSE(loja.connection.Connected()) << "a statement was sent";
}

}  // namespace
}  // namespace tavrino::recalc::testing
