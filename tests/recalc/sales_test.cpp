// Sales made while a run is on, by a point of sale in a connection of its own, on stores whose
// tables take transactions (InnoDB), take none (MyISAM), or mix both (the point of sale's tables
// moved to InnoDB, the rest not). No sale fails, and none waits for long: the run is held at each
// of its pauses until the point of sale has sold again. Once it stops, every item holds the stock
// of its movements: no sale lost, none counted twice. And a program reading the stocks meanwhile
// never sees an item at zero, or at any figure but a whole one.
//
// Where that cannot hold, the test says what does: a sale sent as separate statements
// (autocommit) is never one event, and the statement engine on tables without transactions runs
// each statement by itself; there a sale the run meets half done may be counted twice or not at
// all in its item's figure, and the next run sets it right.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

enum class Tabelas { InnoDb, MyIsam, Mista };

struct SalesCase {
  std::string name;
  const char* opcoes;  // the option group's lines
  LeituraConjunto leitura;
  bool comandos;  // the statement engine
  Tabelas tabelas;
  Venda venda;
};

const char* const kTodas[] = {"produtograde",       "cadInventGrade", "cadInvetGradeItens",
                              "nfentradas",         "nfentradasitens", "nfentradasitensgrade",
                              "trocagrade",         "PedidoCanc",     "pedido",
                              "pedidoitens",        "pedidoitensgrade"};
// A store that moved its point of sale's tables to InnoDB and left the rest.
const char* const kDaVenda[] = {"produtograde", "pedido", "pedidoitens", "pedidoitensgrade"};

void Converte(Loja& loja, Tabelas tabelas) {
  if (tabelas == Tabelas::InnoDb) return;
  for (const char* tabela : kTodas) {
    const bool daVenda = std::find(std::begin(kDaVenda), std::end(kDaVenda),
                                   std::string(tabela)) != std::end(kDaVenda);
    if (tabelas == Tabelas::Mista && daVenda) continue;
    loja.db.Load(std::string("ALTER TABLE ") + tabela + " ENGINE=MyISAM;");
  }
}

std::vector<SalesCase> Casos() {
  struct Motor {
    const char* nome;
    const char* opcoes;
    LeituraConjunto leitura;
    bool comandos;
  };
  // With no engine configured, the store's tables choose: the statement engine on InnoDB, the
  // set engine where a table takes no transactions.
  const Motor motores[] = {
      {"Default", "", LeituraConjunto::Varredura, true},
      {"Statements", "engine=statements\n", LeituraConjunto::Varredura, true},
      {"SetBySweep", "engine=set\n", LeituraConjunto::Varredura, false},
      {"SetByBatches", "engine=set\n", LeituraConjunto::PorLote, false},
  };
  struct TipoDeLoja {
    const char* nome;
    Tabelas tabelas;
    Venda vendaInteira;  // the way a sale is whole on such tables
  };
  const TipoDeLoja lojas[] = {
      {"", Tabelas::InnoDb, Venda::Transacao},
      {"OnMyIsam", Tabelas::MyIsam, Venda::TravaTabelas},
      {"OnMixedTables", Tabelas::Mista, Venda::TravaTabelas},
  };
  std::vector<SalesCase> casos;
  for (const Motor& motor : motores) {
    for (const TipoDeLoja& loja : lojas) {
      const bool padrao = std::string(motor.nome) == "Default";
      for (const Venda venda : {loja.vendaInteira, Venda::Autocommit}) {
        const bool comandos = motor.comandos && !(padrao && loja.tabelas != Tabelas::InnoDb);
        casos.push_back({std::string(motor.nome) + loja.nome +
                             (venda == Venda::Transacao      ? "SellingInTransactions"
                              : venda == Venda::TravaTabelas ? "SellingUnderTableLocks"
                                                             : "SellingStatementByStatement"),
                         motor.opcoes, motor.leitura, comandos, loja.tabelas, venda});
      }
    }
  }
  return casos;
}

void PrintTo(const SalesCase& c, std::ostream* os) { *os << c.name; }

class Sales : public ::testing::TestWithParam<SalesCase> {};

TEST_P(Sales, NoneFailsNoneWaitsLongNoneIsLostOrCountedTwice) {
  const SalesCase& c = GetParam();
  const int itens = c.comandos ? 300 : 1500;
  // The statement engine sells the item the run is at (it goes item by item, in id order); the
  // set engine one of a few items, sold again and again.
  const int quentes = 20;
  Loja loja({}, '.', c.opcoes);
  loja.recalculo.loteConjunto = 50;
  loja.recalculo.leituraConjunto = c.leitura;
  ASSERT_TRUE(loja.Gera(itens));
  // Every stock wrong to begin with, by 1000: the run writes every item while the sales go on.
  loja.db.Load("CREATE TABLE esperado AS " +
               tavrino::testing::ReadFile(TAVRINO_SOURCE_DIR "/sql/expected-stock.sql") +
               ";UPDATE produtograde JOIN esperado ON esperado.id = produtograde.id "
               "SET qtestoque = expected + 1000; DROP TABLE esperado;");
  Converte(loja, c.tabelas);

  std::atomic<int> atual{1};  // the item the run is at
  std::mt19937 rng(7);
  PontoDeVenda caixa(
      loja,
      [&] { return c.comandos ? atual.load() : static_cast<int>(1 + rng() % quentes); },
      c.venda);

  // A reader of the item the run is at (or of any item): what it sees, by item.
  std::map<int, std::vector<std::string>> visto;
  std::jthread leitor([&](std::stop_token fim) {
    tavrino::testing::Admin consulta;
    std::mt19937 sorteio(11);
    const std::string tabela = "`" + loja.db.Name() + "`.produtograde";
    while (!fim.stop_requested()) {
      const int item = c.comandos ? atual.load() : static_cast<int>(1 + sorteio() % quentes);
      visto[item].push_back(consulta.Scalar("SELECT qtestoque FROM " + tabela +
                                            " WHERE id = " + std::to_string(item)));
    }
  });

  // At each pause the run waits until the point of sale has sold once more: a sale that waited
  // for the run (its locks) would hold it there. The pauses come between the run's statements,
  // never under its locks.
  int presas = 0;
  loja.view.onEvents = [&](int servicings) {
    atual = std::min(servicings + 1, itens);
    if (presas > 0) return;
    if (!caixa.EsperaVendas(caixa.vendas.load() + 1, std::chrono::seconds(20))) {
      ++presas;
      ADD_FAILURE() << "the point of sale made no sale in 20 s while the run paused at "
                    << servicings << " (" << caixa.vendas << " sales, " << caixa.falhas
                    << " failed, the last events: "
                    << loja.view.events[loja.view.events.size() - 2] << ")";
    }
  };
  ASSERT_TRUE(caixa.EsperaVendas(5, std::chrono::seconds(20)));
  caixa.contando = true;
  loja.recalculo.Iniciar();
  caixa.contando = false;
  const int durante = caixa.vendasContadas.load();
  EXPECT_EQ(loja.recalculo.UltimaCorrida().motor, c.comandos ? Motor::Comandos : Motor::Conjunto);
  ASSERT_TRUE(caixa.EsperaVendas(caixa.vendas.load() + 5, std::chrono::seconds(20)));
  caixa.Para();
  leitor.request_stop();
  leitor.join();

  EXPECT_EQ(caixa.falhas.load(), 0) << "first failure: " << caixa.primeiraFalha;
  EXPECT_GE(durante, loja.view.servicings) << "the point of sale sold at every pause of the run";

  std::map<int, double> figura;
  for (const auto& linha : loja.EstoquesEsperados()) {
    figura[std::stoi(linha[0])] = std::stod(linha[1]);
  }
  const bool inteira = c.venda != Venda::Autocommit &&
                       !(c.comandos && c.tabelas != Tabelas::InnoDb);
  if (inteira) {
    ConfereEstoques(loja);
  } else {
    // Each item right, or off by no more than the sales of it the run met, which the next run
    // counts.
    int errados = 0;
    for (const auto& linha : loja.Estoques()) {
      const int item = std::stoi(linha[0]);
      const double desvio = std::abs(std::stod(linha[1]) - figura[item]);
      if (desvio > caixa.vendidos[item] && ++errados <= 5) {
        ADD_FAILURE() << "item " << item << ": " << linha[1] << " instead of " << figura[item]
                      << ", with " << caixa.vendidos[item] << " sales of it";
      }
    }
    EXPECT_EQ(errados, 0);
    loja.view.onEvents = nullptr;
    loja.recalculo.Iniciar();
    ConfereEstoques(loja);
  }

  // Where the store takes transactions and the sales are whole, a reader sees before an item's
  // write its stale stock (its figure + 1000, with the sales still to come), after it its figure
  // (with the sales still to come): never zero, never a baseline without its movements. Under
  // the set engine's table locks a reader waits for the batch's single write.
  if (!inteira) return;
  int estranhos = 0;
  for (const auto& [item, valores] : visto) {
    const double f = figura[item];
    const int vendas = caixa.vendidos[item];
    for (const std::string& valor : valores) {
      const double v = std::stod(valor);
      const bool ok = (v >= f && v <= f + vendas) || (v >= f + 1000 && v <= f + 1000 + vendas);
      if (!ok && ++estranhos <= 5) {
        ADD_FAILURE() << "a reader saw item " << item << " at " << valor << " (its figure is " << f
                      << ", with " << vendas << " sales)";
      }
    }
  }
  EXPECT_EQ(estranhos, 0);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Sales, ::testing::ValuesIn(Casos()), CaseName());

// Another program holds the orders table (a point of sale stuck in the middle of a sale under
// LOCK TABLES) while a run needs it: the run waits for it, and meanwhile holds no other table, so that a third program writes the items
// and the inventories all the same. Once the orders table is free, the run ends with every stock
// right.
class WhileTheRunWaitsForATable : public ::testing::TestWithParam<SalesCase> {};

TEST_P(WhileTheRunWaitsForATable, OtherProgramsWriteTheOtherTables) {
  const SalesCase& c = GetParam();
  // Five items, every stock wrong: an inventory, an invoice's entry and orders to count.
  Loja loja(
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
      "(1, 5, 1);",
      '.', c.opcoes);
  loja.recalculo.leituraConjunto = c.leitura;
  Converte(loja, Tabelas::MyIsam);
  const std::string banco = "`" + loja.db.Name() + "`";

  tavrino::testing::Admin travada;
  travada.Exec("LOCK TABLES " + banco + ".pedido WRITE");
  std::atomic<bool> solto{false};
  std::atomic<int> escritas{0};  // the third program's writes done while pedido was held
  std::jthread outros([&] {
    tavrino::testing::Admin monitor;
    tavrino::testing::Admin cadastro;
    const auto esperando = [&] {
      return loja.view.waits > 0 ||
             monitor.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                            std::to_string(loja.connection.ThreadId()) +
                            " AND STATE LIKE 'Waiting for table%'") != "0";
    };
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!esperando() && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 5; ++i) {
      cadastro.Exec("UPDATE " + banco + ".produtograde SET cor = cor WHERE id = " +
                    std::to_string(1 + i));
      cadastro.Exec("UPDATE " + banco + ".cadInventGrade SET descricao = descricao LIMIT 1");
      if (!solto) ++escritas;
    }
  });
  // The stuck sale ends once the third program has written, or after 20 s.
  std::jthread fim([&] {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (escritas < 5 && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    solto = true;
    travada.Exec("UNLOCK TABLES");
  });
  loja.recalculo.Iniciar();
  fim.join();
  outros.join();
  EXPECT_EQ(escritas.load(), 5) << "the other program's writes waited for the stuck sale's lock";
  ConfereEstoques(loja);
}

std::vector<SalesCase> MotoresEmMyIsam() {
  std::vector<SalesCase> casos;
  for (const SalesCase& c : Casos()) {
    if (c.tabelas == Tabelas::MyIsam && c.venda == Venda::TravaTabelas) casos.push_back(c);
  }
  return casos;
}

INSTANTIATE_TEST_SUITE_P(Recalc, WhileTheRunWaitsForATable, ::testing::ValuesIn(MotoresEmMyIsam()),
                         CaseName());

// A sale made while the set engine's sweep is between two of its reads, of an item whose stock was
// already wrong by just that sale: the sweep read the stock from before the sale and may read the
// sale's lines after it, and the two agree. The item is right all the same once the run is over,
// wherever the sweep was held (after each of its reads, on each kind of store).
struct SweepCase {
  std::string name;
  Tabelas tabelas;
  int leitura;  // the sweep is held after this read
};

std::vector<SweepCase> CasosDaVarredura() {
  // The reads of a sweep in one snapshot (InnoDB), and a table at a time (MyISAM, mixed), but the
  // last, after which it writes.
  const std::vector<std::string> instantaneo = {
      "Items", "Inventories", "InventoryLines", "InvoiceLines", "InvoiceGridLines", "Exchanges",
      "CancelledOrders", "OrderLines"};
  const std::vector<std::string> emTrechos = {
      "Items",    "Inventories",   "InventoryLines",   "Invoices",        "InvoiceLines",
      "InvoiceGridLines", "Exchanges", "CancelledOrders", "Orders", "OrderLines", "OrderGridLines"};
  std::vector<SweepCase> casos;
  for (const auto& [nome, tabelas] : {std::pair{"OnInnoDb", Tabelas::InnoDb},
                                      std::pair{"OnMyIsam", Tabelas::MyIsam},
                                      std::pair{"OnMixedTables", Tabelas::Mista}}) {
    const auto& leituras = tabelas == Tabelas::InnoDb ? instantaneo : emTrechos;
    for (std::size_t i = 0; i < leituras.size(); ++i) {
      casos.push_back({std::string(nome) + "HeldAfter" + leituras[i], tabelas,
                       static_cast<int>(i + 1)});
    }
  }
  return casos;
}

class SaleDuringTheSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SaleDuringTheSweep, LeavesNoItemWrong) {
  const SweepCase& c = GetParam();
  // Item 2: an entry of 6 and a sale of 1, so 5; its stock says 4.
  Loja loja(
      "INSERT INTO produtograde VALUES (1, 1, 'P', 'azul', 8), (2, 1, 'M', 'azul', 4), "
      "(3, 1, 'G', 'azul', 0);"
      "INSERT INTO cadInventGrade VALUES (1, 'geral', '2024-03-01', '08:00:00');"
      "INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);"
      "INSERT INTO nfentradas VALUES (1, 'B', '2024-03-02', '09:00:00', '2024-03-02');"
      "INSERT INTO nfentradasitens VALUES (1, 1);"
      "INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 2, 6);"
      "INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-03', '10:00:00');"
      "INSERT INTO pedidoitens VALUES (1, 1);"
      "INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 2), (1, 2, 1);",
      '.', "engine=set\n");
  Converte(loja, c.tabelas);
  ASSERT_EQ(loja.Estoques(), (std::vector<std::vector<std::string>>{
                                 {"1", "8.000"}, {"2", "4.000"}, {"3", "0.000"}}));
  const std::string banco = "`" + loja.db.Name() + "`.";
  const bool travas = c.tabelas != Tabelas::InnoDb;
  loja.view.onEvents = [&](int servicings) {
    if (servicings != c.leitura) return;
    // A sale of item 2, whole: under table locks where its tables take no transactions.
    tavrino::testing::Admin pdv;
    pdv.Exec(travas ? "LOCK TABLES " + banco + "pedido WRITE, " + banco + "pedidoitens WRITE, " +
                          banco + "pedidoitensgrade WRITE, " + banco + "produtograde WRITE"
                    : std::string("START TRANSACTION"));
    pdv.Exec("INSERT INTO " + banco + "pedido VALUES (2, 'S', 'I', CURDATE(), CURTIME())");
    pdv.Exec("INSERT INTO " + banco + "pedidoitens VALUES (2, 2)");
    pdv.Exec("INSERT INTO " + banco + "pedidoitensgrade (coditem, idGrade, qt) VALUES (2, 2, 1)");
    pdv.Exec("UPDATE " + banco + "produtograde SET qtestoque = qtestoque - 1 WHERE id = 2");
    pdv.Exec(travas ? "UNLOCK TABLES" : "COMMIT");
  };
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), (std::vector<std::vector<std::string>>{
                                 {"1", "8.000"}, {"2", "4.000"}, {"3", "0.000"}}));
  ConfereEstoques(loja);
}

INSTANTIATE_TEST_SUITE_P(Recalc, SaleDuringTheSweep, ::testing::ValuesIn(CasosDaVarredura()),
                         CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
