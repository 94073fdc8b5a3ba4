// What a run tells its diary: its start, each item whose stock it changed with the stock before
// and after exactly as the column holds them, and how it ended.

#include <gtest/gtest.h>

#include <algorithm>

#include "loja.h"
#include "lojas.h"

namespace tavrino::recalc::testing {
namespace {

using Linhas = std::vector<std::vector<std::string>>;

struct Caso {
  const char* name;
  Motor motor;
  LeituraConjunto leitura;
  const char* fixture;  // after kTresGrades
  Linhas alterados;
};

// Item 1 goes from 50 to 5; item 2 is right already; item 3 goes to 7; item 4 is at a figure
// with all the column's decimals and has no movement. The statement engine writes every item
// and tells only those it changed; a NULL stock was one.
const Caso kCasos[] = {
    {"Statements",
     Motor::Comandos,
     LeituraConjunto::Varredura,
     "ALTER TABLE produtograde MODIFY qtestoque DECIMAL(12,3) NULL;"
     "UPDATE produtograde SET qtestoque = NULL WHERE id = 3;",
     {{"1", "50.000", "5.000"}, {"3", "", "7.000"}, {"4", "-12.345", "0.000"}}},
    {"SetBySweep",
     Motor::Conjunto,
     LeituraConjunto::Varredura,
     "",
     {{"1", "50.000", "5.000"}, {"3", "50.000", "7.000"}, {"4", "-12.345", "0.000"}}},
    {"SetByBatches",
     Motor::Conjunto,
     LeituraConjunto::PorLote,
     "ALTER TABLE produtograde MODIFY qtestoque DECIMAL(12,3) NULL;"
     "UPDATE produtograde SET qtestoque = NULL WHERE id = 3;",
     {{"1", "50.000", "5.000"}, {"3", "", "7.000"}, {"4", "-12.345", "0.000"}}},
};

class Alteracoes : public ::testing::TestWithParam<Caso> {};

TEST_P(Alteracoes, EachChangedItemWithItsStockBeforeAndAfter) {
  const Caso& caso = GetParam();
  Loja loja(tavrino::testing::kTresGrades);
  loja.db.Load(
      "UPDATE produtograde SET qtestoque = 16 WHERE id = 2;"
      "INSERT INTO produtograde VALUES (4, 1, 'M', 'azul', -12.345);");
  if (*caso.fixture != '\0') loja.db.Load(caso.fixture);
  Registro registro;
  loja.recalculo.diario = &registro;
  loja.recalculo.motorEscolhido = caso.motor;
  loja.recalculo.leituraConjunto = caso.leitura;
  loja.recalculo.Iniciar(SeOcupada::Aguarda, Origem::Menu);

  EXPECT_EQ(registro.alterados, caso.alterados);
  EXPECT_EQ(registro.eventos,
            (std::vector<std::string>{"começo", "item 1", "item 3", "item 4", "fim"}));
  EXPECT_EQ(registro.inicio.origem, Origem::Menu);
  EXPECT_EQ(registro.inicio.motor, caso.motor);
  EXPECT_EQ(registro.inicio.servidor, "127.0.0.1");
  EXPECT_EQ(registro.inicio.porta, static_cast<unsigned>(tavrino::testing::TestPort()));
  EXPECT_EQ(registro.inicio.banco, loja.db.Name());
  EXPECT_EQ(registro.fim.desfecho, Desfecho::Concluida);
  EXPECT_EQ(registro.fim.itens, 4);
  EXPECT_EQ(registro.fim.alterados, 3);
  EXPECT_LE(registro.fim.inicio, registro.fim.fim);
  EXPECT_EQ(loja.recalculo.UltimaCorrida().alterados, 3);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Alteracoes, ::testing::ValuesIn(kCasos), CaseName());

// The statement engine's stock after, as the column holds it: in a DECIMAL column figured as the
// server figures it (each statement's result rounded to the column's places, halves away from
// zero: 0.25 and 0.25 leave 0.6 in a column of one place, not 0.5), in a column of any other type
// read back before the commit (in a whole-number column each of them rounds to nothing).
struct CasoDeColuna {
  const char* name;
  const char* coluna;
  const char* antes;
  const char* depois;
  bool releitura;  // the stock is read back before the commit
};

const CasoDeColuna kColunas[] = {
    {"DecimalOfOnePlace", "DECIMAL(12,1)", "9.0", "0.6", false},
    {"Double", "DOUBLE", "9", "0.5", true},
    {"Integer", "INT", "9", "0", true},
};

class EstoqueDepois : public ::testing::TestWithParam<CasoDeColuna> {};

TEST_P(EstoqueDepois, IsWhatTheColumnHolds) {
  const CasoDeColuna& caso = GetParam();
  Loja loja(std::string("ALTER TABLE produtograde MODIFY qtestoque ") + caso.coluna +
            " NOT NULL DEFAULT 0;"
            "INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 9);"
            "INSERT INTO nfentradas VALUES (10, 'B', '2024-03-10', '15:00:00', '2024-03-10');"
            "INSERT INTO nfentradasitens VALUES (100, 10);"
            "INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (100, 1, 0.25);"
            "INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)"
            "    VALUES (1, 1, 0.25, '2024-03-11', '09:00:00');");
  Registro registro;
  loja.recalculo.diario = &registro;
  loja.recalculo.Iniciar();
  EXPECT_EQ(registro.alterados, (Linhas{{"1", caso.antes, caso.depois}}));
  EXPECT_EQ(loja.db.Stocks(), std::vector<std::string>{caso.depois});
  const std::vector<std::string> statements = loja.Statements();
  const auto commit = std::find(statements.begin(), statements.end(), "COMMIT");
  ASSERT_NE(commit, statements.end());
  EXPECT_EQ(*(commit - 1) == "SELECT qtestoque FROM produtograde WHERE id=1", caso.releitura);
}

INSTANTIATE_TEST_SUITE_P(Recalc, EstoqueDepois, ::testing::ValuesIn(kColunas), CaseName());

// A point of sale sells a unit of item 2 in the middle of the run, its order and its stock in
// one transaction: the stock before is the one the run found under its lock, sale included, and
// the stock after the one it wrote, which counts the sale.
struct CasoDeVenda {
  const char* name;
  Motor motor;
  int servico;  // the run's servicing of events after which the sale is made
};

// The statement engine sells after item 1; the set engine after its sweep has read the store (a
// servicing per table read), before it writes: item 2 has moved since, and is computed again
// under its lock.
const CasoDeVenda kVendas[] = {
    {"Statements", Motor::Comandos, 1},
    {"SetBySweep", Motor::Conjunto, 9},
};

class VendaDuranteACorrida : public ::testing::TestWithParam<CasoDeVenda> {};

TEST_P(VendaDuranteACorrida, BeforeIsWhatTheRunFoundAndAfterWhatItWrote) {
  const CasoDeVenda& caso = GetParam();
  Loja loja(tavrino::testing::kTresGrades);
  Registro registro;
  loja.recalculo.diario = &registro;
  loja.recalculo.motorEscolhido = caso.motor;
  loja.view.onEvents = [&](int servico) {
    if (servico != caso.servico) return;
    loja.db.Load(
        "START TRANSACTION;"
        "INSERT INTO pedido VALUES (900, 'S', 'I', CURDATE(), CURTIME());"
        "INSERT INTO pedidoitens VALUES (900, 900);"
        "INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (900, 2, 1);"
        "UPDATE produtograde SET qtestoque = qtestoque - 1 WHERE id = 2;"
        "COMMIT;");
  };
  loja.recalculo.Iniciar();
  EXPECT_EQ(
      registro.alterados,
      (Linhas{{"1", "50.000", "5.000"}, {"2", "49.000", "15.000"}, {"3", "50.000", "7.000"}}));
  EXPECT_EQ(loja.db.Stocks(), (std::vector<std::string>{"5.000", "15.000", "7.000"}));
}

INSTANTIATE_TEST_SUITE_P(Recalc, VendaDuranteACorrida, ::testing::ValuesIn(kVendas), CaseName());

// A run that fails tells the items it changed before the failure and the error; one that the
// program ends tells that it was cut short.
TEST(Diario, AFailedRunTellsItsErrorAndTheItemsBeforeIt) {
  Loja loja(tavrino::testing::kTresGrades);
  Registro registro;
  loja.recalculo.diario = &registro;
  loja.view.onEvents = [&](int servico) {
    if (servico == 1) loja.db.Load("DROP TABLE trocagrade;");
  };
  EXPECT_THROW(loja.recalculo.Iniciar(), store::StoreError);
  EXPECT_EQ(registro.eventos, (std::vector<std::string>{"começo", "item 1", "fim"}));
  EXPECT_EQ(registro.fim.desfecho, Desfecho::Erro);
  EXPECT_EQ(registro.fim.mensagem.rfind("O recálculo parou na grade 2: ", 0), 0u)
      << registro.fim.mensagem;
  EXPECT_EQ(registro.fim.alterados, 1);
  // The store's items, as its item list had them.
  EXPECT_EQ(registro.fim.itens, 3);
}

TEST(Diario, ARunTheProgramEndsIsCutShort) {
  struct Fim {};
  Loja loja(tavrino::testing::kTresGrades);
  Registro registro;
  loja.recalculo.diario = &registro;
  loja.view.onEvents = [](int servico) {
    if (servico == 2) throw Fim{};
  };
  EXPECT_THROW(loja.recalculo.Iniciar(), Fim);
  EXPECT_EQ(registro.eventos, (std::vector<std::string>{"começo", "item 1", "item 2", "fim"}));
  EXPECT_EQ(registro.fim.desfecho, Desfecho::Interrompida);
  EXPECT_EQ(registro.fim.alterados, 2);
  EXPECT_EQ(registro.fim.itens, 3);
}

// Another program holds the store: the hour skipped and the wait given up are both told.
TEST(Diario, ABusyStoreIsTold) {
  Loja loja(tavrino::testing::kTresGrades);
  Registro registro;
  loja.recalculo.diario = &registro;
  tavrino::testing::Admin outro;
  outro.Exec("DO GET_LOCK('tavrino." + loja.db.Name() + "', 0)");

  loja.recalculo.Iniciar(SeOcupada::Pula, Origem::HoraCheia);
  EXPECT_EQ(registro.eventos, (std::vector<std::string>{"começo", "fim"}));
  EXPECT_EQ(registro.fim.origem, Origem::HoraCheia);
  EXPECT_EQ(registro.fim.desfecho, Desfecho::LojaOcupada);

  registro.eventos.clear();
  loja.recalculo.limiteEspera = std::chrono::milliseconds(0);
  EXPECT_THROW(loja.recalculo.Iniciar(), LojaOcupada);
  EXPECT_EQ(registro.eventos, (std::vector<std::string>{"começo", "fim"}));
  EXPECT_EQ(registro.fim.desfecho, Desfecho::LojaOcupada);
  EXPECT_EQ(loja.db.Stocks(), (std::vector<std::string>{"50.000", "50.000", "50.000"}));
}

}  // namespace
}  // namespace tavrino::recalc::testing
