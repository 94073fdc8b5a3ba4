// The set engine (engine=set): what it writes and when, the values it refuses before writing,
// the gauge, and sales made while it runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "loja.h"
#include "lojas.h"
#include "recalc/conjunto.h"
#include "recalc/esquema.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

using Stock = std::vector<std::vector<std::string>>;

// Five items at 50: the three of kTresGrades (5, 16 and 7 after a run), and items 4 and 5 with no
// movement (0).
const std::string kCincoGrades = std::string(tavrino::testing::kTresGrades) +
                                 "INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 50 "
                                 "FROM seq_4_to_5;";
const Stock kAntes = {
    {"1", "50.000"}, {"2", "50.000"}, {"3", "50.000"}, {"4", "50.000"}, {"5", "50.000"}};
const Stock kDepois = {
    {"1", "5.000"}, {"2", "16.000"}, {"3", "7.000"}, {"4", "0.000"}, {"5", "0.000"}};

struct LojaConjunto : Loja {
  explicit LojaConjunto(const std::string& fixture, std::size_t lote = 2,
                        LeituraConjunto leitura = LeituraConjunto::Varredura)
      : Loja(kCincoGrades + fixture, '.', "engine=set\n") {
    recalculo.loteConjunto = lote;
    recalculo.leituraConjunto = leitura;
  }

  // Rows this connection's statements have changed so far.
  long HandlerUpdate() {
    store::Query status(connection);
    status.SQL().Add("SHOW SESSION STATUS LIKE 'Handler_update'");
    status.Open();
    return std::stol(status.FieldByNumber(1).AsString());
  }
};

std::string Nome(LeituraConjunto leitura) {
  return leitura == LeituraConjunto::Varredura ? "sweep" : "batches";
}

TEST(SetEngine, WritesEachChangedItemOnceAndASecondRunWritesNothing) {
  for (const LeituraConjunto leitura : {LeituraConjunto::Varredura, LeituraConjunto::PorLote}) {
    SCOPED_TRACE(Nome(leitura));
    LojaConjunto loja("UPDATE produtograde SET qtestoque = 0 WHERE id = 4;", 2, leitura);
    loja.recalculo.Iniciar();
    EXPECT_EQ(loja.Estoques(), kDepois);
    EXPECT_EQ(loja.HandlerUpdate(), 4);
    EXPECT_EQ(loja.recalculo.UltimaCorrida().itens, 5);
    EXPECT_EQ(loja.recalculo.UltimaCorrida().alterados, 4);
    EXPECT_EQ(loja.recalculo.UltimaCorrida().leitura, leitura);

    loja.recalculo.Iniciar();
    EXPECT_EQ(loja.HandlerUpdate(), 4);
    EXPECT_EQ(loja.recalculo.UltimaCorrida().alterados, 0);
    EXPECT_EQ(loja.Estoques(), kDepois);
  }
}

// No statement sets a stock to anything but its final value: no zero, no partial figure.
TEST(SetEngine, SendsOnlyFinalValues) {
  LojaConjunto loja("");
  loja.recalculo.Iniciar();
  for (const std::string& statement : loja.Statements()) {
    if (statement.rfind("UPDATE", 0) != 0) continue;
    EXPECT_THAT(statement, ::testing::HasSubstr("SET qtestoque = CASE id WHEN "));
    EXPECT_THAT(statement, ::testing::Not(::testing::HasSubstr("qtestoque=0")));
  }
  const auto statements = loja.Statements();
  EXPECT_EQ(statements.at(tavrino::testing::kInicioDaSessao.size()),
            "SELECT GET_LOCK('tavrino." + loja.db.Name() + "', 0)");
  EXPECT_EQ(statements.back(), "SELECT RELEASE_LOCK('tavrino." + loja.db.Name() + "')");
}

// Where the tables take no transactions, the sweep reads each table a stretch at a time in the
// order of its key's index, and each batch, under the table locks, reads its items' lines in one
// statement and writes its figures in one.
TEST(SetEngine, OnTablesWithoutTransactionsEachBatchReadsAndWritesOnceUnderTheLocks) {
  std::string myisam;
  for (const char* tabela : {"produtograde", "cadInventGrade", "cadInvetGradeItens", "nfentradas",
                             "nfentradasitens", "nfentradasitensgrade", "trocagrade", "PedidoCanc",
                             "pedido", "pedidoitens", "pedidoitensgrade"}) {
    myisam += std::string("ALTER TABLE ") + tabela + " ENGINE=MyISAM;";
  }
  LojaConjunto loja(myisam);
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), kDepois);

  const std::vector<std::string> statements = loja.Statements();
  EXPECT_THAT(statements,
              ::testing::Contains("SELECT id, qtestoque, `id` FROM produtograde FORCE INDEX "
                                  "(`PRIMARY`) ORDER BY `id` LIMIT 2000"));
  int lotes = 0;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].rfind("LOCK TABLES ", 0) != 0) continue;
    ++lotes;
    ASSERT_LT(i + 3, statements.size());
    EXPECT_THAT(statements[i + 1],
                ::testing::StartsWith("SELECT 0 AS tipo, id, qtestoque AS estoque, NULL AS qt"));
    EXPECT_THAT(statements[i + 2],
                ::testing::StartsWith("UPDATE produtograde SET qtestoque = CASE id WHEN "));
    EXPECT_EQ(statements[i + 3], "UNLOCK TABLES");
  }
  EXPECT_GE(lotes, 3);  // five changed items, at most two a batch
}

// The gauge counts items. The sweep takes it through its first half by read (nine of them), and
// through the second by batch of changed items (here 1 and 2, then 4 and 5); the batches through
// the indexes move it by batch of items.
TEST(SetEngine, TheGaugeMovesByReadAndByBatch) {
  LojaConjunto varre("UPDATE produtograde SET qtestoque = 7 WHERE id = 3;", 2);
  varre.recalculo.Iniciar();
  std::vector<std::string> esperado = {"min 0", "visible 1", "max 5"};
  for (const int progresso : {0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 5}) {
    esperado.push_back("progress " + std::to_string(progresso));
    esperado.push_back("eventos");
  }
  EXPECT_EQ(varre.view.events, esperado);

  LojaConjunto porLote("", 2, LeituraConjunto::PorLote);
  porLote.recalculo.Iniciar();
  EXPECT_EQ(porLote.view.events,
            (std::vector<std::string>{"min 0", "visible 1", "max 5", "progress 2", "eventos",
                                      "progress 4", "eventos", "progress 5", "eventos"}));
}

// The program's end, or a server error, in the middle of a run: the batches written hold their
// final stocks, the rest is untouched, nothing is left open, and the next run does them all. A
// sweep writes nothing until it has read the whole store.
struct InterruptionCase {
  const char* name;
  LeituraConjunto leitura;
  int servicing;         // the window's servicing in which it happens
  const char* renomeia;  // the table renamed away there for a server error; none: the end
  const char* erro;      // the error: "encerrando", or the whole message as Padrao reads it
  bool primeiroLote;     // whether the first batch (items 1 and 2) was written
};

const InterruptionCase kInterruptionCases[] = {
    {"EndBetweenBatches", LeituraConjunto::PorLote, 1, nullptr, "encerrando", true},
    {"EndDuringTheSweep", LeituraConjunto::Varredura, 3, nullptr, "encerrando", false},
    {"EndBetweenWrittenBatches", LeituraConjunto::Varredura, 10, nullptr, "encerrando", true},
    {"ErrorInABatch", LeituraConjunto::PorLote, 1, "trocagrade",
     "O recálculo parou no lote das grades 3 a 4: o servidor 127.0.0.1, porta {porta}, recusou um "
     "comando no banco \"{banco}\". Os lotes antes dele estão salvos com o novo estoque e as "
     "demais grades ficaram como estavam; corrigido isso, o próximo recálculo termina o trabalho "
     "(Table '{banco}.trocagrade' doesn't exist).",
     true},
    {"ErrorDuringTheSweep", LeituraConjunto::Varredura, 1, "trocagrade",
     "O recálculo parou antes de alterar qualquer estoque: o servidor 127.0.0.1, porta {porta}, "
     "recusou um comando no banco \"{banco}\". Nenhum estoque foi alterado; corrigido isso, o "
     "próximo recálculo termina o trabalho (Table '{banco}.trocagrade' doesn't exist).",
     false},
    {"ErrorInAWrittenBatch", LeituraConjunto::Varredura, 10, "produtograde",
     "O recálculo parou no lote das grades 3 a 4: o servidor 127.0.0.1, porta {porta}, recusou um "
     "comando no banco \"{banco}\". Os lotes antes dele estão salvos com o novo estoque e as "
     "demais grades ficaram como estavam; corrigido isso, o próximo recálculo termina o trabalho "
     "(Table '{banco}.produtograde' doesn't exist).",
     true},
};

class SetEngineInterrupted : public ::testing::TestWithParam<InterruptionCase> {};

TEST_P(SetEngineInterrupted, KeepsWholeItems) {
  const InterruptionCase& c = GetParam();
  LojaConjunto loja("", 2, c.leitura);
  const std::string banco = "`" + loja.db.Name() + "`.";
  loja.view.onEvents = [&](int servicing) {
    if (servicing != c.servicing) return;
    if (c.renomeia == nullptr) throw std::runtime_error("encerrando");
    loja.db.admin().Exec("RENAME TABLE " + banco + c.renomeia + " TO " + banco + c.renomeia +
                         "_fora");
  };
  try {
    loja.recalculo.Iniciar();
    FAIL() << "the run went to its end";
  } catch (const std::exception& error) {
    if (c.renomeia == nullptr) {
      EXPECT_STREQ(error.what(), c.erro);
    } else {
      EXPECT_THAT(error.what(), ::testing::MatchesRegex(Padrao(c.erro, loja)));
    }
  }
  loja.view.onEvents = nullptr;
  if (c.renomeia != nullptr) {
    loja.db.admin().Exec("RENAME TABLE " + banco + c.renomeia + "_fora TO " + banco + c.renomeia);
  }
  EXPECT_EQ(
      loja.Estoques(),
      c.primeiroLote
          ? (Stock{
                {"1", "5.000"}, {"2", "16.000"}, {"3", "50.000"}, {"4", "50.000"}, {"5", "50.000"}})
          : kAntes);
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), kDepois);
}

INSTANTIATE_TEST_SUITE_P(Recalc, SetEngineInterrupted, ::testing::ValuesIn(kInterruptionCases),
                         CaseName());

struct RefusalCase {
  const char* name;
  const char* fixture;  // after the five items
  const char* error;
  Stock stock;            // as the refused run leaves it: untouched
  bool comandos = false;  // the statement engine refuses the store alike, before its first item
};

const RefusalCase kRefusalCases[] = {
    {"ItemIdAsText",
     R"(ALTER TABLE produtograde MODIFY id VARCHAR(20) NOT NULL;
        UPDATE produtograde SET id = '4e0' WHERE id = '4';)",
     "A coluna produtograde.id é do tipo varchar(20), e o motor set compara itens e inventários "
     "só em colunas de números inteiros (use engine=statements)",
     {{"1", "50.000"}, {"2", "50.000"}, {"3", "50.000"}, {"4e0", "50.000"}, {"5", "50.000"}}},
    // Compared as text, '05' would not be item 5 (the statement engine compares them as numbers).
    {"MovementItemAsText", "ALTER TABLE nfentradasitensgrade MODIFY idGrade VARCHAR(10) NOT NULL;",
     "A coluna nfentradasitensgrade.idGrade é do tipo varchar(10), e o motor set compara itens e "
     "inventários só em colunas de números inteiros (use engine=statements)",
     kAntes},
    {"InventoryCodeAsText", "ALTER TABLE cadInventGrade MODIFY codInv VARCHAR(10) NOT NULL;",
     "A coluna cadInventGrade.codInv é do tipo varchar(10), e o motor set compara itens e "
     "inventários só em colunas de números inteiros (use engine=statements)",
     kAntes},
    // A database that is not the store's, or a store that lacks what the run reads.
    {"MissingTable", "DROP TABLE trocagrade;",
     "A tabela trocagrade não existe no banco {banco}: confira se este é o banco da loja", kAntes,
     true},
    // On a server that tells the letters of table names apart, two tables that differ only in
    // them, neither named as the statements name it: which one is the store's cannot be told.
    {"TwoTablesOfOneName",
     "CREATE TABLE pedidocanc LIKE PedidoCanc; RENAME TABLE PedidoCanc TO PEDIDOCANC;",
     "O banco {banco} tem mais de uma tabela PedidoCanc (PEDIDOCANC, pedidocanc), e o servidor "
     "distingue maiúsculas de minúsculas nos nomes das tabelas: deixe uma só",
     kAntes, true},
    {"MissingColumn", "ALTER TABLE pedido DROP COLUMN Estatistica;",
     "A coluna pedido.Estatistica não existe no banco {banco}", kAntes},
    {"InventoryCountAsText", "ALTER TABLE cadInvetGradeItens MODIFY qt VARCHAR(20) NULL;",
     "A coluna cadInvetGradeItens.qt é do tipo varchar, e o motor set lê só colunas numéricas "
     "(use engine=statements)",
     kAntes},
    {"CancelledQuantityAsText", "ALTER TABLE PedidoCanc MODIFY qtde VARCHAR(20) NULL;",
     "A coluna PedidoCanc.qtde é do tipo varchar, e o motor set lê só colunas numéricas "
     "(use engine=statements)",
     kAntes},
    {"StockAsText",
     "ALTER TABLE produtograde MODIFY qtestoque VARCHAR(20) NOT NULL;",
     "A coluna produtograde.qtestoque é do tipo varchar, e o motor set lê só colunas numéricas "
     "(use engine=statements)",
     {{"1", "50.000"}, {"2", "50.000"}, {"3", "50.000"}, {"4", "50.000"}, {"5", "50.000"}}},
};

class SetEngineRefuses : public ::testing::TestWithParam<RefusalCase> {};

// What would end the item-by-item run with an error ends the set run before it writes anything.
TEST_P(SetEngineRefuses, BeforeWritingAnything) {
  const RefusalCase& c = GetParam();
  LojaConjunto loja(c.fixture);
  std::string esperado = c.error;
  if (const auto banco = esperado.find("{banco}"); banco != std::string::npos) {
    esperado.replace(banco, 7, loja.db.Name());
  }
  std::vector<Motor> motores = {Motor::Conjunto};
  if (c.comandos) motores.push_back(Motor::Comandos);
  for (const Motor motor : motores) {
    loja.recalculo.motorEscolhido = motor;
    try {
      loja.recalculo.Iniciar();
      ADD_FAILURE() << "the run did not fail";
    } catch (const store::StoreError& error) {
      EXPECT_EQ(error.what(), esperado);
    }
    EXPECT_EQ(loja.Estoques(), c.stock);
    EXPECT_EQ(loja.HandlerUpdate(), 0);
  }
  // The check refuses the store alike.
  EXPECT_THROW(MotorConjunto(loja.connection, loja.view).Confere(nullptr), store::StoreError);
}

INSTANTIATE_TEST_SUITE_P(Recalc, SetEngineRefuses, ::testing::ValuesIn(kRefusalCases), CaseName());

// A table, or a column, the account may not read (the server's description of the tables hides
// them from it): named so, with the grant that lets it read them, before anything is written; by
// either engine (the statement engine looks up only the tables) and the check.
struct RightCase {
  const char* name;
  const char* tabela;   // the table read in part, or not at all
  const char* colunas;  // the columns of it the account may read; none: not the table
  const char* erro;     // {usuario}, {banco} stand for the account and the database
  bool comandos;
};

const RightCase kRightCases[] = {
    {"Table", "trocagrade", nullptr,
     "O usuário \"{usuario}\" não pode ler a tabela trocagrade do banco {banco}: um administrador "
     "do servidor lhe dá esse direito com GRANT SELECT ON `{banco}`.`trocagrade` TO "
     "'{usuario}'@'%'",
     true},
    {"Column", "pedido", "numped, tipopedido, dtpedido, hrpedido",
     "O usuário \"{usuario}\" não pode ler a coluna pedido.Estatistica do banco {banco}: um "
     "administrador do servidor lhe dá esse direito com GRANT SELECT ON `{banco}`.`pedido` TO "
     "'{usuario}'@'%'",
     false},
};

class SetEngineRights : public ::testing::TestWithParam<RightCase> {};

TEST_P(SetEngineRights, ATableOrColumnTheAccountMayNotReadIsNamedWithTheGrant) {
  const RightCase& c = GetParam();
  LojaConjunto loja("");
  const std::string usuario = "tvr_" + std::string(c.name) + "_" + std::to_string(::getpid());
  auto& admin = loja.db.admin();
  const std::string banco = "`" + loja.db.Name() + "`.";
  admin.Exec("DROP USER IF EXISTS '" + usuario + "'@'%'");
  admin.Exec("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'certa'");
  for (const std::string tabela : TabelasLidas()) {
    if (tabela != c.tabela)
      admin.Exec("GRANT SELECT ON " + banco + tabela + " TO '" + usuario + "'@'%'");
  }
  if (c.colunas != nullptr) {
    admin.Exec("GRANT SELECT (" + std::string(c.colunas) + ") ON " + banco + c.tabela + " TO '" +
               usuario + "'@'%'");
  }
  admin.Exec("GRANT UPDATE (qtestoque) ON " + banco + "produtograde TO '" + usuario + "'@'%'");
  std::string esperado = c.erro;
  for (const auto& [marca, valor] :
       {std::pair<std::string, std::string>{"{usuario}", usuario}, {"{banco}", loja.db.Name()}}) {
    for (auto p = esperado.find(marca); p != std::string::npos; p = esperado.find(marca)) {
      esperado.replace(p, marca.size(), valor);
    }
  }

  store::Connection conta(store::ConnectionOptions{
      "tavrino", loja.db.WriteOptionFile("user=" + usuario + "\npassword=certa\n")});
  Recalculo recalculo(conta, loja.view);
  std::vector<Motor> motores = {Motor::Conjunto};
  if (c.comandos) motores.push_back(Motor::Comandos);
  for (const Motor motor : motores) {
    recalculo.motorEscolhido = motor;
    try {
      recalculo.Iniciar();
      ADD_FAILURE() << "the run did not fail";
    } catch (const store::StoreError& error) {
      EXPECT_EQ(error.what(), esperado);
    }
    EXPECT_EQ(loja.Estoques(), kAntes);
  }
  try {
    MotorConjunto(conta, loja.view).Confere(nullptr);
    ADD_FAILURE() << "the check did not fail";
  } catch (const store::StoreError& error) {
    EXPECT_EQ(error.what(), esperado);
  }
  admin.Exec("DROP USER '" + usuario + "'@'%'");
}

INSTANTIATE_TEST_SUITE_P(Recalc, SetEngineRights, ::testing::ValuesIn(kRightCases), CaseName());

// Stores the sweep does not read exactly on its own: it leaves them, or the items concerned, to
// the grouped queries, and the stocks are those the batches through the indexes leave.
struct ExactnessCase {
  const char* name;
  const char* fixture;  // after the five items
  LeituraConjunto leitura;
};

const ExactnessCase kExactnessCases[] = {
    {"RepeatedIds", "ALTER TABLE produtograde DROP PRIMARY KEY, ADD KEY (id);",
     LeituraConjunto::PorLote},
    {"FloatingQuantity", "ALTER TABLE trocagrade MODIFY qtde DOUBLE NULL;",
     LeituraConjunto::PorLote},
    {"WideQuantity", "ALTER TABLE nfentradasitensgrade MODIFY qt DECIMAL(30,3) NULL;",
     LeituraConjunto::PorLote},
    {"TimeWithFractions", "ALTER TABLE trocagrade MODIFY hrDevolucao TIME(3) NOT NULL;",
     LeituraConjunto::PorLote},
    {"DateAndTimeDate", "ALTER TABLE trocagrade MODIFY dtDevolucao DATETIME NOT NULL;",
     LeituraConjunto::PorLote},
    {"TextCode", "ALTER TABLE nfentradasitens MODIFY codent VARCHAR(10) NOT NULL;",
     LeituraConjunto::PorLote},
    {"NullStock",
     "ALTER TABLE produtograde MODIFY qtestoque DECIMAL(12,3) NULL;"
     "UPDATE produtograde SET qtestoque = NULL WHERE id = 2;",
     LeituraConjunto::PorLote},
};

class SetEngineExactness : public ::testing::TestWithParam<ExactnessCase> {};

TEST_P(SetEngineExactness, LeavesTheStocksOfTheBatches) {
  const ExactnessCase& c = GetParam();
  LojaConjunto varre(std::string("SET SESSION sql_mode='';") + c.fixture, 2);
  LojaConjunto porLote(std::string("SET SESSION sql_mode='';") + c.fixture, 2,
                       LeituraConjunto::PorLote);
  varre.recalculo.Iniciar();
  porLote.recalculo.Iniciar();
  EXPECT_EQ(varre.recalculo.UltimaCorrida().leitura, c.leitura);
  EXPECT_EQ(varre.Estoques(), porLote.Estoques());
  EXPECT_NE(varre.Estoques(), kAntes);
}

INSTANTIATE_TEST_SUITE_P(Recalc, SetEngineExactness, ::testing::ValuesIn(kExactnessCases),
                         CaseName());

TEST(SetEngine, TheCheckReportsEachDifferingRowAsTheServerWritesIt) {
  LojaConjunto loja(
      "UPDATE produtograde SET qtestoque = 16 WHERE id = 2;"
      "UPDATE produtograde SET qtestoque = -3 WHERE id = 3;");
  std::vector<std::string> linhas;
  const auto informa = [&](const Diferenca& d) {
    linhas.push_back(d.id + "\t" + d.atual + "\t" + d.novo + "\t" + d.diferenca);
  };
  MotorConjunto motor(loja.connection, loja.view, 2);
  const auto resumo = motor.Confere(informa);
  EXPECT_EQ(linhas,
            (std::vector<std::string>{"1\t50.000\t5.000\t-45.000", "3\t-3.000\t7.000\t10.000",
                                      "4\t50.000\t0.000\t-50.000", "5\t50.000\t0.000\t-50.000"}));
  EXPECT_EQ(resumo.itens, 5);
  EXPECT_EQ(resumo.alterados, 4);
  // It reads the store as a run does, in one read-only snapshot, and sends nothing else.
  EXPECT_EQ(resumo.leitura, LeituraConjunto::Varredura);
  for (const std::string& statement : loja.Statements()) {
    const bool le = statement.rfind("SELECT ", 0) == 0 || statement.rfind("SET SESSION ", 0) == 0 ||
                    statement == "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY" ||
                    statement == "COMMIT";
    EXPECT_TRUE(le) << statement;
  }
  EXPECT_EQ(loja.HandlerUpdate(), 0);

  loja.recalculo.Iniciar();
  linhas.clear();
  EXPECT_EQ(motor.Confere(informa).alterados, 0);
  EXPECT_TRUE(linhas.empty());
}

}  // namespace
}  // namespace tavrino::recalc::testing
