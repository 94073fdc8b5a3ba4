// A store on a server whose administrator set limits for every session, each far below what a run
// needs (scripts/test.sh starts it): safe-update mode, a join size limit of one row, a statement
// time limit and lock waits of one second, idle connections closed after two seconds. The
// program's session lifts or pins each of them, and every path works there as anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "loja.h"
#include "lojas.h"
#include "recalc/conjunto.h"
#include "recalc/teste_conexao.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

using namespace std::chrono_literals;
using Stock = std::vector<std::vector<std::string>>;

const Stock kAntes = {{"1", "50.000"}, {"2", "50.000"}, {"3", "50.000"}};
const Stock kDepois = {{"1", "5.000"}, {"2", "16.000"}, {"3", "7.000"}};

// A path through the store: a run of either engine, or the check.
struct Caminho {
  const char* name;
  std::optional<Motor> motor;  // none: the check
  LeituraConjunto leitura;
};

const Caminho kCaminhos[] = {
    {"StatementEngine", Motor::Comandos, LeituraConjunto::Varredura},
    {"SetEngineSweep", Motor::Conjunto, LeituraConjunto::Varredura},
    {"SetEngineBatches", Motor::Conjunto, LeituraConjunto::PorLote},
    {"Check", std::nullopt, LeituraConjunto::Varredura},
};

// Runs the path on the store; for the check, the ids whose stock differs.
std::vector<std::string> Percorre(Loja& loja, const Caminho& caminho) {
  std::vector<std::string> diferentes;
  if (caminho.motor) {
    loja.recalculo.motorEscolhido = caminho.motor;
    loja.recalculo.leituraConjunto = caminho.leitura;
    loja.recalculo.Iniciar();
  } else {
    MotorConjunto(loja.connection, loja.view).Confere([&](const Diferenca& d) {
      diferentes.push_back(d.id);
    });
  }
  return diferentes;
}

class ServerLimits : public ::testing::TestWithParam<Caminho> {};

// The join size limit refuses every read of more than one row, safe-update mode the set engine's
// write.
TEST_P(ServerLimits, DoNotStopAPath) {
  const Caminho& c = GetParam();
  Loja loja(tavrino::testing::kTresGrades);
  const std::vector<std::string> diferentes = Percorre(loja, c);
  if (c.motor) {
    EXPECT_EQ(loja.Estoques(), kDepois);
  } else {
    EXPECT_EQ(diferentes, (std::vector<std::string>{"1", "2", "3"}));
  }
}

// Another program holds a table, or a row, for longer than the server's lock wait and statement
// time limits (a second each): the path waits for it and goes on.
struct Trava {
  const char* name;
  const char* toma;  // the other program's statements
  const char* solta;
};

const Trava kTravas[] = {
    {"Table", "LOCK TABLES trocagrade WRITE", "UNLOCK TABLES"},
    {"Row", "START TRANSACTION; SELECT * FROM produtograde WHERE id = 2 FOR UPDATE", "COMMIT"},
};

class ServerLimitsLock : public ::testing::TestWithParam<std::tuple<Caminho, Trava>> {};

TEST_P(ServerLimitsLock, IsWaitedOut) {
  const auto& [c, trava] = GetParam();
  Loja loja(tavrino::testing::kTresGrades);
  tavrino::testing::Admin outro;
  outro.Exec("USE `" + loja.db.Name() + "`");
  outro.Exec(trava.toma);
  // The run's connection is open before it starts, so its waiting can be seen.
  loja.connection.Execute("DO 0");
  const std::string sessao = std::to_string(loja.connection.ThreadId());
  auto percorre = std::async(std::launch::async, [&] { return Percorre(loja, c); });

  // Until the path's statement has waited for two seconds, past the server's limits (a statement
  // of these few rows takes no time of its own), as the server tells.
  tavrino::testing::Admin vigia;
  const auto limite = std::chrono::steady_clock::now() + 30s;
  while (vigia.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + sessao +
                      " AND COMMAND = 'Query' AND TIME >= 2") != "1") {
    ASSERT_LT(std::chrono::steady_clock::now(), limite) << "the path never waited for the lock";
    ASSERT_EQ(percorre.wait_for(50ms), std::future_status::timeout)
        << "the path ended without waiting";
  }
  outro.Exec(trava.solta);

  const std::vector<std::string> diferentes = percorre.get();
  if (c.motor) {
    EXPECT_EQ(loja.Estoques(), kDepois);
  } else {
    EXPECT_EQ(diferentes, (std::vector<std::string>{"1", "2", "3"}));
  }
}

// The program keeps its connection from one hourly run to the next: the server's two seconds of
// idle time do not end it.
TEST(ServerLimits, AnIdleConnectionLivesToTheNextRun) {
  Loja loja(tavrino::testing::kTresGrades);
  loja.recalculo.Iniciar();
  const unsigned long sessao = loja.connection.ThreadId();
  loja.db.Load("UPDATE produtograde SET qtestoque = 50;");
  std::this_thread::sleep_for(3s);
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), kDepois);
  EXPECT_EQ(loja.connection.ThreadId(), sessao);
}

TEST(ServerLimits, TheConnectionTestFindsTheStoreAsItIs) {
  Loja loja(tavrino::testing::kTresGrades);
  const Diagnostico diagnostico = TestaConexao(loja.db.Options());
  ASSERT_FALSE(diagnostico.linhas.empty());
  EXPECT_TRUE(diagnostico.ok) << diagnostico.linhas.back();
}

INSTANTIATE_TEST_SUITE_P(Recalc, ServerLimits, ::testing::ValuesIn(kCaminhos), CaseName());

// Every path behind every lock, but the check behind a row's: it reads a snapshot, which a row
// lock does not hold up.
std::vector<std::tuple<Caminho, Trava>> Esperas() {
  std::vector<std::tuple<Caminho, Trava>> esperas;
  for (const Caminho& caminho : kCaminhos) {
    for (const Trava& trava : kTravas) {
      if (caminho.motor || std::string(trava.name) != "Row") esperas.emplace_back(caminho, trava);
    }
  }
  return esperas;
}

INSTANTIATE_TEST_SUITE_P(Recalc, ServerLimitsLock, ::testing::ValuesIn(Esperas()),
                         [](const auto& caso) {
                           return std::string(std::get<0>(caso.param).name) +
                                  std::get<1>(caso.param).name;
                         });

}  // namespace
}  // namespace tavrino::recalc::testing
