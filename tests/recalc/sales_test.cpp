// Sales made while a run is on: a point of sale that records each sale and takes it off the
// item's stock in one transaction sells all through a run. Once it stops, every item holds the
// stock of its movements: no sale lost, none counted twice. And a program reading the stocks
// meanwhile never sees an item at zero, or at any figure but a whole one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

struct SalesCase {
  const char* name;
  const char* opcoes;  // the option group's lines
  LeituraConjunto leitura;
  int itens;
  // The point of sale sells the item the run is at (the statement engine goes item by item, in
  // id order), or one of the first quentes items, or any item (quentes 0).
  bool ondeACorridaEsta;
  int quentes;
  // Tables that take no transactions (MyISAM): the point of sale makes each sale whole with table
  // locks, and the run holds table locks, so the sales wait for the run (or it for them).
  bool myIsam;
};

const SalesCase kSalesCases[] = {
    {"Statements", "", LeituraConjunto::Varredura, 400, true, 0, false},
    {"SetBySweep", "engine=set\n", LeituraConjunto::Varredura, 3000, false, 0, false},
    {"SetByBatches", "engine=set\n", LeituraConjunto::PorLote, 3000, false, 0, false},
    {"SetBySweepOnMyIsam", "engine=set\n", LeituraConjunto::Varredura, 3000, false, 20, true},
    {"SetByBatchesOnMyIsam", "engine=set\n", LeituraConjunto::PorLote, 3000, false, 20, true},
};

class Sales : public ::testing::TestWithParam<SalesCase> {};

TEST_P(Sales, AreNeitherLostNorCountedTwiceAndNoReaderSeesAPartialFigure) {
  const SalesCase& c = GetParam();
  Loja loja({}, '.', c.opcoes);
  loja.recalculo.loteConjunto = 50;
  loja.recalculo.leituraConjunto = c.leitura;
  ASSERT_TRUE(loja.Gera(c.itens));
  // Every stock wrong to begin with, by 1000: the run writes every item while the sales go on.
  loja.db.Load("CREATE TABLE esperado AS " +
               tavrino::testing::ReadFile(TAVRINO_SOURCE_DIR "/sql/expected-stock.sql") +
               ";UPDATE produtograde JOIN esperado ON esperado.id = produtograde.id "
               "SET qtestoque = expected + 1000; DROP TABLE esperado;");

  if (c.myIsam) {
    for (const char* tabela : {"produtograde", "cadInventGrade", "cadInvetGradeItens", "nfentradas",
                               "nfentradasitens", "nfentradasitensgrade", "trocagrade",
                               "PedidoCanc", "pedido", "pedidoitens", "pedidoitensgrade"}) {
      loja.db.Load(std::string("ALTER TABLE ") + tabela + " ENGINE=MyISAM;");
    }
  }

  std::atomic<int> atual{1};  // the item the run is at
  std::mt19937 rng(7);
  PontoDeVenda caixa(
      loja,
      [&] {
        if (c.ondeACorridaEsta) return atual.load();
        return static_cast<int>(1 + rng() % (c.quentes > 0 ? c.quentes : c.itens));
      },
      c.myIsam);

  // A reader of the item the run is at (or of any item): what it sees, by item.
  std::map<int, std::vector<std::string>> visto;
  std::jthread leitor([&](std::stop_token fim) {
    tavrino::testing::Admin consulta;
    std::mt19937 sorteio(11);
    const std::string tabela = "`" + loja.db.Name() + "`.produtograde";
    while (!fim.stop_requested()) {
      const int item =
          c.ondeACorridaEsta ? atual.load() : static_cast<int>(1 + sorteio() % c.itens);
      visto[item].push_back(consulta.Scalar("SELECT qtestoque FROM " + tabela +
                                            " WHERE id = " + std::to_string(item)));
    }
  });

  // A little slower than it would run, so that many sales fall inside it.
  loja.view.onEvents = [&](int servicings) {
    atual = std::min(servicings + 1, c.itens);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.ondeACorridaEsta ? 1 : 5));
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  caixa.contando = true;
  loja.recalculo.Iniciar();
  caixa.contando = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  caixa.Para();
  leitor.request_stop();
  leitor.join();

  // Under table locks the sales wait for the run.
  EXPECT_GT(c.myIsam ? caixa.vendas.load() : caixa.vendasContadas.load(), 50);
  ConfereEstoques(loja);

  // Before its write an item holds its stale stock (its figure + 1000, with the sales still to
  // come), after it its figure (with the sales still to come): never zero, never a baseline
  // without its movements.
  std::map<int, double> figura;
  for (const auto& linha : loja.EstoquesEsperados()) {
    figura[std::stoi(linha[0])] = std::stod(linha[1]);
  }
  int estranhos = 0;
  for (const auto& [item, valores] : visto) {
    const double f = figura[item];
    const int vendas = caixa.vendidos[item];
    for (const std::string& valor : valores) {
      const double v = std::stod(valor);
      const bool inteiro = (v >= f && v <= f + vendas) || (v >= f + 1000 && v <= f + 1000 + vendas);
      if (!inteiro && ++estranhos <= 5) {
        ADD_FAILURE() << "a reader saw item " << item << " at " << valor << " (its figure is " << f
                      << ", with " << vendas << " sales)";
      }
    }
  }
  EXPECT_EQ(estranhos, 0);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Sales, ::testing::ValuesIn(kSalesCases), CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
