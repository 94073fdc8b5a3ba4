#pragma once

// A small store of its own on the private server for the recalculation tests: the fixture
// schema, a connection to it, a window stand-in that records the gauge, and the recalculation.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "recalc/recalculo.h"
#include "store/connection.h"
#include "test_server.h"

namespace tavrino::recalc::testing {

// Records what a run shows on the window, in order ("min 0", "visible 1", "max 3",
// "progress 1", "eventos"), and lets a test act from inside the run's event servicing.
class GaugeLog : public RunView {
 public:
  void SetGaugeMinValue(int value) override { events.push_back("min " + std::to_string(value)); }
  void SetGaugeMaxValue(int value) override { events.push_back("max " + std::to_string(value)); }
  void SetGaugeProgress(int value) override {
    events.push_back("progress " + std::to_string(value));
  }
  void SetGaugeVisible(bool visible) override {
    events.push_back(visible ? "visible 1" : "visible 0");
  }
  void ProcessMessages() override {
    events.push_back("eventos");
    ++servicings;
    if (onEvents) onEvents(servicings);
  }
  void SetWaitingForStore(bool waiting) override {
    events.push_back(waiting ? "aguardando 1" : "aguardando 0");
  }
  void Wait(std::chrono::milliseconds time) override {
    events.push_back("espera");
    ++waits;
    if (onWait) onWait(waits);
    std::this_thread::sleep_for(time);
  }

  std::vector<std::string> events;
  int servicings = 0;
  // Called inside each servicing with the number of servicings so far (1 after the first item).
  std::function<void(int)> onEvents;
  int waits = 0;
  // Called inside each wait for the store with the number of waits so far.
  std::function<void(int)> onWait;
};

// Records what a run tells its diary, in order ("começo", "item 7", "fim").
class Registro : public Diario {
 public:
  void Comeca(const Corrida& corrida) noexcept override {
    eventos.push_back("começo");
    inicio = corrida;
  }
  void Alterado(const std::string& id, const std::string& antes,
                const std::string& depois) override {
    eventos.push_back("item " + id);
    alterados.push_back({id, antes, depois});
  }
  void Termina(const Corrida& corrida) noexcept override {
    eventos.push_back("fim");
    fim = corrida;
  }

  std::vector<std::string> eventos;
  std::vector<std::vector<std::string>> alterados;  // id, before, after
  Corrida inicio;
  Corrida fim;
};

struct Loja {
  // Creates the schema and loads the fixture script (INSERTs and the like) after it. The option
  // lines go into the connection's option file ("engine=set").
  explicit Loja(const std::string& fixture = {}, char decimalSeparator = '.',
                const std::string& optionLines = {});

  // Fills the store with the generator's N items and their movements, stocks stale; false when
  // the generator failed.
  bool Gera(int itens);
  // produtograde as {id, qtestoque} rows, by id.
  std::vector<std::vector<std::string>> Estoques();
  // {id, stock} by id as sql/expected-stock.sql computes them, independently of the engines.
  std::vector<std::vector<std::string>> EstoquesEsperados();
  // The statement texts the server received from the recalculation's connection.
  std::vector<std::string> Statements();

  tavrino::testing::TestDatabase db;
  store::Connection connection;
  GaugeLog view;
  Recalculo recalculo;
};

// How a point of sale makes a sale whole: one transaction (tables that take transactions), the
// server's table locks around its statements (the one way on tables that take none, MyISAM), or
// not at all, each statement by itself (autocommit).
enum class Venda { Transacao, TravaTabelas, Autocommit };

// A point of sale in a connection of its own, selling from its start until it stops: each sale
// records an order of one unit of an item and takes that unit off the item's stock, a moment (0.5
// to 1.5 ms) after the one before. Half the sales take the stock first, half record the sale
// first. A sale that fails (any statement's error) is
// rolled back or its locks released, and counted as failed.
class PontoDeVenda {
 public:
  // item: the id of the item each sale sells.
  PontoDeVenda(Loja& loja, std::function<int()> item, Venda venda = Venda::Transacao);
  ~PontoDeVenda();
  PontoDeVenda(const PontoDeVenda&) = delete;
  PontoDeVenda& operator=(const PontoDeVenda&) = delete;

  void Para();
  // Waits until the point of sale has made so many sales in all; false after the deadline.
  bool EsperaVendas(int vendas, std::chrono::seconds prazo);

  std::atomic<int> vendas{0};
  std::atomic<int> falhas{0};
  // Sales committed while contando is true.
  std::atomic<bool> contando{false};
  std::atomic<int> vendasContadas{0};
  // The sales of each item, and the first failure's message; read once stopped.
  std::map<int, int> vendidos;
  std::string primeiraFalha;

 private:
  std::atomic<bool> parar_{false};
  std::thread thread_;
};

// A regular expression for an error's message: the text as it stands, with {banco} and {porta}
// for the store's database and port, and {qualquer} for any text.
std::string Padrao(const std::string& texto, Loja& loja);

// Every item's stock against sql/expected-stock.sql; a failure names the first few items wrong.
void ConfereEstoques(Loja& loja);

// Names a case of a parameterised test by its name field.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace tavrino::recalc::testing
