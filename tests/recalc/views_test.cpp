// Stores where a table the run reads is a view of a table of another name (a store that renamed or
// filtered a table): the view takes transactions as the table under it does. Each engine sends
// what it sends on the plain tables, transactions included, and leaves every stock right. A view
// or trigger whose definer account is gone stops the run before any item is left half way, with
// a message that names it and the way out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loja.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

// Five items, every stock wrong: an inventory, an invoice's entry and orders to count.
const char* const kCincoGrades =
    "INSERT INTO produtograde VALUES (1, 1, 'P', 'azul', 900), (2, 1, 'M', 'azul', 900), "
    "(3, 1, 'G', 'azul', 900), (4, 2, 'P', 'preto', 900), (5, 2, 'M', 'preto', 900);"
    "INSERT INTO cadInventGrade VALUES (1, 'geral', '2024-03-01', '08:00:00');"
    "INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10), (1, 4, 3);"
    "INSERT INTO nfentradas VALUES (1, 'B', '2024-03-02', '09:00:00', '2024-03-02');"
    "INSERT INTO nfentradasitens VALUES (1, 1);"
    "INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 2, 6), (1, 4, 2);"
    "INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-03', '10:00:00');"
    "INSERT INTO pedidoitens VALUES (1, 1);"
    "INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 2), (1, 2, 1), "
    "(1, 5, 1);";

const char* const kTodas[] = {"produtograde",         "cadInventGrade", "cadInvetGradeItens",
                              "nfentradas",           "nfentradasitens",
                              "nfentradasitensgrade", "trocagrade",     "PedidoCanc",
                              "pedido",               "pedidoitens",    "pedidoitensgrade"};

void EmMyIsam(Loja& loja) {
  for (const char* tabela : kTodas) {
    loja.db.Load(std::string("ALTER TABLE ") + tabela + " ENGINE=MyISAM;");
  }
}

// The table becomes tabela_t, and tabela a view of it.
void Visao(Loja& loja, const std::string& tabela, const std::string& definidor = {}) {
  loja.db.Load("RENAME TABLE " + tabela + " TO " + tabela + "_t; CREATE " +
               (definidor.empty() ? "" : "DEFINER = " + definidor + " ") + "VIEW " + tabela +
               " AS SELECT * FROM " + tabela + "_t;");
}

// What a run sent that shows how it reads and writes: every statement but the look-ups of the
// store's description (which ask of the views too), with the database's name taken out. For the
// set engine, the transactions, table locks and writes.
std::vector<std::string> Enviados(Loja& loja, bool comandos) {
  std::vector<std::string> enviados;
  for (std::string texto : loja.Statements()) {
    if (texto.find("information_schema") != std::string::npos ||
        texto.rfind("SELECT 1 FROM", 0) == 0) {
      continue;
    }
    for (auto p = texto.find(loja.db.Name()); p != std::string::npos;
         p = texto.find(loja.db.Name(), p)) {
      texto.replace(p, loja.db.Name().size(), "{banco}");
    }
    const bool controle = texto.rfind("START TRANSACTION", 0) == 0 || texto == "COMMIT" ||
                          texto == "ROLLBACK" || texto.rfind("LOCK TABLES", 0) == 0 ||
                          texto == "UNLOCK TABLES" || texto.rfind("UPDATE ", 0) == 0;
    if (comandos || controle) enviados.push_back(texto);
  }
  return enviados;
}

struct ViewCase {
  std::string name;
  const char* tabela;  // the table that becomes a view
  bool myisam;
  bool comandos;  // the statement engine
};

std::vector<ViewCase> Casos() {
  std::vector<ViewCase> casos;
  for (const auto& [tipo, tabela] : {std::pair{"MovementTable", "pedidoitensgrade"},
                                     std::pair{"HeaderTable", "pedido"},
                                     std::pair{"StockTable", "produtograde"}}) {
    for (const bool myisam : {false, true}) {
      for (const bool comandos : {true, false}) {
        casos.push_back({std::string(comandos ? "Statements" : "Set") + tipo + "AsAView" +
                             (myisam ? "OnMyIsam" : "OnInnoDb"),
                         tabela, myisam, comandos});
      }
    }
  }
  return casos;
}

class Views : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Views, TakeTransactionsAsTheTablesUnderThem) {
  const ViewCase& c = GetParam();
  const char* opcoes = c.comandos ? "engine=statements\n" : "engine=set\n";
  // A view has no index of its own: the set engine reads such a store a batch at a time, and so
  // does the run on the plain tables it is compared with.
  const LeituraConjunto leitura = std::string(c.tabela) == "produtograde"
                                      ? LeituraConjunto::PorLote
                                      : LeituraConjunto::Varredura;

  Loja simples(kCincoGrades, '.', opcoes);
  simples.recalculo.leituraConjunto = leitura;
  if (c.myisam) EmMyIsam(simples);
  simples.recalculo.Iniciar();
  ConfereEstoques(simples);

  Loja loja(kCincoGrades, '.', opcoes);
  loja.recalculo.leituraConjunto = leitura;
  if (c.myisam) EmMyIsam(loja);
  Visao(loja, c.tabela);
  loja.recalculo.Iniciar();
  ConfereEstoques(loja);
  const std::vector<std::string> enviados = Enviados(loja, c.comandos);
  EXPECT_EQ(enviados, Enviados(simples, c.comandos));
  const bool transacoes =
      std::find_if(enviados.begin(), enviados.end(), [](const std::string& texto) {
        return texto.rfind("START TRANSACTION", 0) == 0;
      }) != enviados.end();
  EXPECT_EQ(transacoes, !c.myisam);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Views, ::testing::ValuesIn(Casos()), CaseName());

// A view over a view over an InnoDB table, and a view joining an InnoDB table to a MyISAM one.
TEST(Views, AreFollowedThroughViewsAndJoins) {
  Loja dupla(kCincoGrades, '.', "engine=statements\n");
  Visao(dupla, "pedido");
  dupla.db.Load("RENAME TABLE pedido TO pedido_v; CREATE VIEW pedido AS SELECT * FROM pedido_v;");
  dupla.recalculo.Iniciar();
  ConfereEstoques(dupla);
  const auto enviados = dupla.Statements();
  EXPECT_EQ(std::count(enviados.begin(), enviados.end(), "COMMIT"), 5);

  Loja juncao(kCincoGrades, '.', "engine=statements\n");
  juncao.db.Load(
      "CREATE TABLE marca (numped INT PRIMARY KEY) ENGINE=MyISAM; INSERT INTO marca VALUES (1);"
      "RENAME TABLE pedido TO pedido_t; CREATE VIEW pedido AS SELECT p.* FROM pedido_t p "
      "LEFT JOIN marca m ON m.numped = p.numped;");
  juncao.recalculo.Iniciar();
  ConfereEstoques(juncao);
  const auto semTransacoes = juncao.Statements();
  EXPECT_EQ(std::count(semTransacoes.begin(), semTransacoes.end(), "COMMIT"), 0);
}

// An account that may not see a view's definition (no SHOW VIEW right) cannot know its tables:
// each engine takes the view its safe way, the statement engine with a transaction per item, the
// set engine with its table locks, and with no engine configured the set engine runs. The run's
// summary names the view.
TEST(Views, WhoseTablesCannotBeKnownAreTakenTheSafeWay) {
  Loja loja(kCincoGrades);
  Visao(loja, "pedido");
  const std::string usuario = "tvr_visao_" + std::to_string(::getpid());
  auto& admin = loja.db.admin();
  admin.Exec("DROP USER IF EXISTS '" + usuario + "'@'%'");
  admin.Exec("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'certa'");
  admin.Exec("GRANT SELECT, UPDATE, LOCK TABLES ON `" + loja.db.Name() + "`.* TO '" + usuario +
             "'@'%'");
  store::Connection conta(store::ConnectionOptions{
      "tavrino", loja.db.WriteOptionFile("user=" + usuario + "\npassword=certa\n")});
  Recalculo recalculo(conta, loja.view);
  std::size_t antes = 0;  // the statements before the last run
  struct Caso {
    std::optional<Motor> motor;
    Motor rodou;
    std::string motivo;
  };
  for (const Caso& caso :
       {Caso{std::nullopt, Motor::Conjunto, "não se sabe se a visão pedido aceita transações"},
        Caso{Motor::Conjunto, Motor::Conjunto,
             "a visão pedido foi tratada como tabela sem transações, sem que se saiba de que "
             "tabelas é feita"},
        Caso{Motor::Comandos, Motor::Comandos,
             "a visão pedido foi tratada como tabela com transações, sem que se saiba de que "
             "tabelas é feita"}}) {
    SCOPED_TRACE(caso.motivo);
    loja.db.Load("UPDATE produtograde SET qtestoque = 900;");
    antes = loja.db.Statements(conta.ThreadId()).size();
    recalculo.motorEscolhido = caso.motor;
    recalculo.Iniciar();
    ConfereEstoques(loja);
    EXPECT_EQ(recalculo.UltimaCorrida().motor, caso.rodou);
    EXPECT_EQ(recalculo.UltimaCorrida().motivo, caso.motivo);
  }
  // The statement engine's items (the last run), each in its transaction.
  const auto enviados = loja.db.Statements(conta.ThreadId());
  EXPECT_EQ(std::count(enviados.begin() + static_cast<std::ptrdiff_t>(antes), enviados.end(),
                       "COMMIT"),
            5);
  admin.Exec("DROP USER '" + usuario + "'@'%'");
}

// A view or a trigger of produtograde made by an account since removed: the server refuses every
// statement that meets it. The run says which, and that an administrator recreates it or the
// account; no stock is left at zero or half way.
struct DefinerCase {
  std::string name;
  bool comandos;
  bool gatilho;  // a trigger of produtograde; otherwise the view pedido
  std::string error;
};

std::vector<DefinerCase> CasosDeDefinidor() {
  const std::string visao =
      "A visão pedido do banco {banco} foi criada pela conta {qualquer}, que não existe mais no "
      "servidor, e não pode ser lida: um administrador do servidor precisa recriar a visão "
      "(CREATE OR REPLACE VIEW) ou a conta (The user specified as a definer {qualquer} does not "
      "exist)";
  const std::string gatilho =
      "o gatilho estoque_sumido da tabela produtograde do banco {banco} foi criado pela conta "
      "{qualquer}, que não existe mais no servidor, e o servidor recusa alterar o estoque: um "
      "administrador do servidor precisa recriar o gatilho ou a conta (The user specified as a "
      "definer {qualquer} does not exist). Nenhum estoque foi alterado";
  return {
      {"StatementsOnAViewWhoseDefinerIsGone", true, false, visao},
      {"SetOnAViewWhoseDefinerIsGone", false, false, visao},
      {"StatementsOnATriggerWhoseDefinerIsGone", true, true,
       "O recálculo parou na grade 1: " + gatilho +
           ": ela era a primeira grade; corrigido isso, o próximo recálculo termina o trabalho."},
      {"SetOnATriggerWhoseDefinerIsGone", false, true,
       "O recálculo parou no lote das grades 1 a 5: " + gatilho +
           ": ele era o primeiro lote; corrigido isso, o próximo recálculo termina o trabalho."},
  };
}

class DefinerGone : public ::testing::TestWithParam<DefinerCase> {};

TEST_P(DefinerGone, TheRunNamesWhatAndTheWayOut) {
  const DefinerCase& c = GetParam();
  Loja loja(kCincoGrades, '.', c.comandos ? "engine=statements\n" : "engine=set\n");
  const std::string conta = "'sumida_" + loja.db.Name() + "'@'localhost'";
  loja.db.admin().Exec("CREATE USER " + conta);
  loja.db.admin().Exec("GRANT ALL ON `" + loja.db.Name() + "`.* TO " + conta);
  if (c.gatilho) {
    loja.db.Load("CREATE DEFINER = " + conta +
                 " TRIGGER estoque_sumido BEFORE UPDATE ON produtograde FOR EACH ROW "
                 "SET NEW.qtestoque = NEW.qtestoque;");
  } else {
    Visao(loja, "pedido", conta);
  }
  loja.db.admin().Exec("DROP USER " + conta);
  const auto antes = loja.Estoques();
  try {
    loja.recalculo.Iniciar();
    FAIL() << "the run did not fail";
  } catch (const store::StoreError& e) {
    EXPECT_THAT(e.what(), ::testing::MatchesRegex(Padrao(c.error, loja)));
  }
  EXPECT_EQ(loja.Estoques(), antes);
}

INSTANTIATE_TEST_SUITE_P(Recalc, DefinerGone, ::testing::ValuesIn(CasosDeDefinidor()),
                         CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
