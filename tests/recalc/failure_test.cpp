// Runs that end in an error, and the values the run refuses or accepts before writing them into
// a statement text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "loja.h"
#include "lojas.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

using Stock = std::vector<std::vector<std::string>>;

using tavrino::testing::kTresGrades;

// One way to break a store and bring it back: the fixture or the hook makes the first run throw,
// and the repair must undo that fault on the same store so that a second run can finish.
struct FailureCase {
  const char* name;
  const char* fixture;  // after kTresGrades
  // Left empty where the fixture alone breaks the run; only a fault that must appear in mid-run
  // needs it.
  std::function<void(Loja&, int servicing)> onEvents;
  std::string error;  // the whole message, as Padrao reads it
  // Rows of id and stock compared as text, so an id such as "2e0" and the three decimals must
  // match exactly.
  Stock stockAfterFailure;
  const char* repair;
};

// Must stay above kFailureCases, whose initializers read it. It has no final period because a case
// may add the server's own error in parentheses first.
const std::string kSalvas =
    "As grades antes dela estão salvas com o novo estoque e as demais ficaram como estavam; "
    "corrigido isso, o próximo recálculo termina o trabalho";

// In the cancelled-quantity case the error names "2x" and not "0,5", so a decimal comma is
// accepted. Its repair turns "2x" into -0.5, which offsets the 0.5 and leaves grade 2 at the same
// 16.000 as in the other cases.
const FailureCase kFailureCases[] = {
    {"MalformedItemId",
     R"(ALTER TABLE produtograde MODIFY id VARCHAR(20) NOT NULL;
        UPDATE produtograde SET id = '2e0' WHERE id = '2';)",
     {},
     "Item 2 da lista de grades: id \"2e0\" não é um número inteiro",
     {{"1", "5.000"}, {"2e0", "50.000"}, {"3", "50.000"}},
     "UPDATE produtograde SET id = '2' WHERE id = '2e0';"},
    {"MalformedInventoryCount",
     R"(ALTER TABLE cadInvetGradeItens MODIFY qt VARCHAR(20) NULL;
        UPDATE cadInvetGradeItens SET qt = '1O';)",
     {},
     "O recálculo parou na grade 2: quantidade do inventário \"1O\" não é um número. " + kSalvas +
         ".",
     {{"1", "5.000"}, {"2", "50.000"}, {"3", "50.000"}},
     "UPDATE cadInvetGradeItens SET qt = '10';"},
    {"MalformedCancelledQuantity",
     R"(ALTER TABLE PedidoCanc MODIFY qtde VARCHAR(20) NULL;
        INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora)
            VALUES (1, 2, '0,5', '2024-03-11', '08:00:00'),
                   (2, 2, '2x', '2024-03-12', '08:00:00');)",
     {},
     "O recálculo parou na grade 2: quantidade de pedidos cancelados \"2x\" não é um número. " +
         kSalvas + ".",
     {{"1", "5.000"}, {"2", "50.000"}, {"3", "50.000"}},
     "UPDATE PedidoCanc SET qtde = '-0.5' WHERE qtde = '2x';"},
    {"TableGoneMidRun",
     "",
     [](Loja& loja, int servicing) {
       // Acts at 1 only, so the table vanishes once the run is under way and the stop comes at
       // grade 2. The rename keeps the rows, which lets the repair bring them back.
       if (servicing == 1) {
         loja.db.admin().Exec("RENAME TABLE `" + loja.db.Name() + "`.trocagrade TO `" +
                              loja.db.Name() + "`.trocagrade_fora");
       }
     },
     "O recálculo parou na grade 2: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". " +
         kSalvas + " (Table '{banco}.trocagrade' doesn't exist).",
     {{"1", "5.000"}, {"2", "50.000"}, {"3", "50.000"}},
     "RENAME TABLE trocagrade_fora TO trocagrade;"},
};

class FailingRun : public ::testing::TestWithParam<FailureCase> {};

// The items before the failing one are recomputed, the failing one and the later ones are
// untouched (the failing item's statements are rolled back); after the repair the next run does
// them all.
TEST_P(FailingRun, StopsAtTheItemAndTheNextRunWorks) {
  const FailureCase& c = GetParam();
  Loja loja(std::string(kTresGrades) + c.fixture);
  // The guard matters because calling an empty std::function throws std::bad_function_call.
  if (c.onEvents) loja.view.onEvents = [&](int servicing) { c.onEvents(loja, servicing); };

  try {
    loja.recalculo.Iniciar();
    // FAIL returns from the test instead of throwing, so the catch below never sees it and the
    // later checks are skipped.
    FAIL() << "the run did not fail";
  } catch (const store::StoreError& e) {
    // MatchesRegex needs the whole message to match, so extra or missing text at either end fails
    // too.
    EXPECT_THAT(e.what(), ::testing::MatchesRegex(Padrao(c.error, loja)));
  }
  EXPECT_FALSE(loja.recalculo.Running());
  EXPECT_EQ(loja.Estoques(), c.stockAfterFailure);

  // Without this the second run would rename trocagrade away again just after the repair.
  loja.view.onEvents = nullptr;
  loja.db.Load(c.repair);
  loja.recalculo.Iniciar();
  // Every repair has to lead to these same figures, with grade 2 going from 50 to 16 and grade 3
  // from 50 to 7.
  EXPECT_EQ(loja.Estoques(), (Stock{{"1", "5.000"}, {"2", "16.000"}, {"3", "7.000"}}));
}

INSTANTIATE_TEST_SUITE_P(Recalc, FailingRun, ::testing::ValuesIn(kFailureCases), CaseName());

// Well-formed values that do not look like plain digits still go into the text as read.
struct AcceptedCase {
  const char* name;
  const char* fixture;
  std::vector<std::string> sent;  // statements that must be among those sent
};

// The item without a count is set to 0 first, while items with a count start from the counted
// quantity: 1e15 is expected as 1E15 and -2e-5 as -2E-5.
const AcceptedCase kAcceptedCases[] = {
    {"NegativeItemId",
     "INSERT INTO produtograde VALUES (-4, 1, 'M', 'azul', 0);",
     {"update produtograde set qtestoque=0\r\nwhere id=-4"}},
    {"QuantitiesInExponentForm",
     R"(ALTER TABLE produtograde MODIFY qtestoque DOUBLE NOT NULL DEFAULT 0;
        ALTER TABLE cadInvetGradeItens MODIFY qt DOUBLE NULL;
        INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_2;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 1e15), (1, 2, -2e-5);)",
     {"update produtograde set qtestoque=1E15\r\nwhere id =1",
      "update produtograde set qtestoque=-2E-5\r\nwhere id =2"}},
};

class AcceptedValues : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedValues, AreSentAsRead) {
  const AcceptedCase& c = GetParam();
  Loja loja(c.fixture);
  loja.recalculo.Iniciar();
  const std::vector<std::string> statements = loja.Statements();
  for (const std::string& text : c.sent) {
    // Compares whole statements, line break and spacing included, but ignores their order and any
    // others sent.
    EXPECT_NE(std::find(statements.begin(), statements.end(), text), statements.end()) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Recalc, AcceptedValues, ::testing::ValuesIn(kAcceptedCases), CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
