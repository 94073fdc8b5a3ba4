// A run of the real program stopped by SIGINT (Ctrl-C) or SIGTERM (a service's stop, a shutdown):
// it stops at the end of the item or batch in progress, keeps its run in the history as
// interrupted with exactly the items it wrote, says so on standard error and ends with 128 + the
// signal's number. The run is held at a known item: the test holds that item's row, so the
// signal comes while the run waits for it, whatever the machine's speed.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "historico/consultas.h"
#include "lojas.h"
#include "programa.h"
#include "test_server.h"

namespace tavrino::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrino::testing::Admin;
using tavrino::testing::Resultado;
using tavrino::testing::TestDatabase;

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream entrada(texto);
  for (std::string linha; std::getline(entrada, linha);) linhas.push_back(linha);
  return linhas;
}

std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> campos;
  std::istringstream entrada(linha);
  for (std::string campo; std::getline(entrada, campo, '\t');) campos.push_back(campo);
  return campos;
}

struct Caso {
  const char* nome;
  int sinal;
  const char* motor;
  const char* retida;    // the item whose row the test holds
  const char* espera;    // the statement that waits for it (LIKE)
  std::size_t gravados;  // the items written by then: up to the held item, or its batch
  const char* pedido;    // the request, as the message names it
};

// The statement engine's locking read of item 10, the set engine's of its first batch.
constexpr char kEsperaGrade[] = "SELECT qtestoque FROM produtograde WHERE id=10 FOR UPDATE";
constexpr char kEsperaLote[] = "SELECT id, qtestoque FROM produtograde WHERE id IN (%) FOR UPDATE";

// kTresGrades (item 2 already right) and items 4 to 3000 at 1, which a run sets to 0: 2,999
// items to change. The statement engine stops after the held item 10 (items 1, 3 and 4 to 10);
// the set engine after its first batch of 2,000 changes, which holds item 5.
const Caso kCasos[] = {
    {"SigintStatements", SIGINT, "statements", "10", kEsperaGrade, 9, "Ctrl-C (SIGINT)"},
    {"SigtermStatements", SIGTERM, "statements", "10", kEsperaGrade, 9, "SIGTERM"},
    {"SigintSet", SIGINT, "set", "5", kEsperaLote, 2000, "Ctrl-C (SIGINT)"},
    {"SigtermSet", SIGTERM, "set", "5", kEsperaLote, 2000, "SIGTERM"},
};

class Interrupcao : public ::testing::Test {
 protected:
  void SetUp() override {
    db.LoadSchema();
    db.Load(tavrino::testing::kTresGrades);
    db.Load(
        "UPDATE produtograde SET qtestoque = 16 WHERE id = 2;"
        "INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 1 FROM seq_4_to_3000;");
    const char* tmp = std::getenv("TMPDIR");
    home = fs::path(tmp != nullptr ? tmp : "/tmp") / ("cli-interrupt-" + db.Name());
    fs::create_directories(home);
    options = db.WriteOptionFile();
  }
  void TearDown() override { fs::remove_all(home); }

  Resultado Roda(std::vector<std::string> args) {
    args.push_back("--defaults-file=" + options);
    return tavrino::testing::Programa(TAVRINO_PROGRAM, args,
                                      tavrino::testing::EnvironmentWithHome(home))
        .Espera();
  }

  // The ids whose stock differs from the fixture's.
  std::vector<std::string> Mudados() {
    std::vector<std::string> ids;
    for (const auto& linha :
         db.admin().Rows("SELECT id FROM `" + db.Name() +
                         "`.produtograde WHERE (id IN (1, 3) AND qtestoque <> 50) OR "
                         "(id >= 4 AND qtestoque <> 1) ORDER BY id")) {
      ids.push_back(linha[0]);
    }
    return ids;
  }

  TestDatabase db{"cli_fim"};
  fs::path home;
  std::string options;
};

class Interrupted : public Interrupcao, public ::testing::WithParamInterface<Caso> {};

TEST_P(Interrupted, StopsAtTheItemsEndAndKeepsWhatItWrote) {
  const Caso& caso = GetParam();
  // Another session holds the item's row: the run waits for it there.
  Admin retem;
  retem.Exec("START TRANSACTION");
  retem.Exec("SELECT qtestoque FROM `" + db.Name() + "`.produtograde WHERE id = " + caso.retida +
             " FOR UPDATE");
  tavrino::testing::Programa programa(
      TAVRINO_PROGRAM,
      {"--recalculate", std::string("--engine=") + caso.motor, "--defaults-file=" + options},
      tavrino::testing::EnvironmentWithHome(home));
  // The program's session is in the statement that waits for the row: it stays there until the
  // row is let go.
  const std::string esperando = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                db.Name() + "' AND INFO LIKE '" + caso.espera + "'";
  const auto limite = std::chrono::steady_clock::now() + 30s;
  while (db.admin().Scalar(esperando) == "0") {
    if (std::chrono::steady_clock::now() > limite) {
      std::string sessoes;
      for (const auto& linha : db.admin().Rows(
               "SELECT COMMAND, STATE, INFO FROM information_schema.PROCESSLIST WHERE DB = '" +
               db.Name() + "'")) {
        sessoes += linha[0] + " | " + linha[1] + " | " + linha[2] + "\n";
      }
      programa.Mata();
      const Resultado morto = programa.Espera();
      FAIL() << "the run never reached the held item; its sessions:\n"
             << sessoes << "its output: " << morto.err;
    }
    std::this_thread::sleep_for(10ms);
  }
  programa.Sinal(caso.sinal);
  retem.Exec("ROLLBACK");
  const Resultado fim = programa.Espera();

  EXPECT_EQ(fim.status, 128 + caso.sinal) << fim.err;
  EXPECT_EQ(fim.out, "");
  const std::vector<std::string> erro = Linhas(fim.err);
  ASSERT_FALSE(erro.empty()) << fim.status;
  EXPECT_EQ(erro.back(), "tavrino: Recálculo interrompido por " + std::string(caso.pedido) +
                             (caso.motor == std::string("set") ? " antes do lote seguinte"
                                                               : " ao fim da grade em andamento") +
                             ": " + std::to_string(caso.gravados) +
                             " estoques alterados de 3000 itens estão salvos com o novo estoque e "
                             "os demais itens ficaram como estavam; o próximo recálculo termina o "
                             "trabalho. O histórico guarda esta corrida (1) como interrompida, com "
                             "cada estoque alterado.")
      << fim.err;

  // The store changed exactly the items the history keeps.
  const std::vector<std::string> mudados = Mudados();
  EXPECT_EQ(mudados.size(), caso.gravados);
  std::vector<std::string> guardados;
  for (const std::string& linha : Linhas(Roda({"--history", "--run=1"}).out)) {
    guardados.push_back(Campos(linha)[0]);
  }
  std::sort(guardados.begin(), guardados.end(),
            [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
  EXPECT_EQ(guardados, mudados);
  const std::vector<std::string> corrida = Campos(Linhas(Roda({"--history"}).out).at(0));
  ASSERT_EQ(corrida.size(), 9u);
  EXPECT_NE(corrida[2], "");  // it ended
  EXPECT_EQ(corrida[6], "3000");
  EXPECT_EQ(corrida[7], std::to_string(caso.gravados));
  EXPECT_EQ(corrida[8], "interrompida");

  // The next run finishes the job, and the store is free.
  EXPECT_EQ(Roda({"--recalculate", "--engine=set", "--wait=0"}).status, 0);
  EXPECT_EQ(Roda({"--check"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cli, Interrupted, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso>& caso) {
                           return caso.param.nome;
                         });

// A run that waits for another program's run of the store stops at once, having changed nothing.
// (The run is in the history from before it asks for the store: the signal comes after that.)
TEST_F(Interrupcao, WhileWaitingForTheStore) {
  Admin outro;
  outro.Exec("DO GET_LOCK('tavrino." + db.Name() + "', 0)");
  tavrino::testing::Programa programa(TAVRINO_PROGRAM,
                                      {"--recalculate", "--wait=60", "--defaults-file=" + options},
                                      tavrino::testing::EnvironmentWithHome(home));
  const std::string arquivo = tavrino::testing::HistoryFileIn(home).string();
  const auto limite = std::chrono::steady_clock::now() + 30s;
  const auto comecou = [&] {
    try {
      return !historico::Leitura(arquivo).Corridas().empty();
    } catch (const std::exception&) {
      return false;  // the file being made
    }
  };
  while (!comecou()) {
    ASSERT_LT(std::chrono::steady_clock::now(), limite) << "the run never began";
    std::this_thread::sleep_for(10ms);
  }
  programa.Sinal(SIGTERM);
  const Resultado fim = programa.Espera();
  EXPECT_EQ(fim.status, 143) << fim.err;
  EXPECT_EQ(Linhas(fim.err).back(),
            "tavrino: Recálculo interrompido por SIGTERM ao fim da grade em andamento: nenhum "
            "estoque foi alterado; o próximo recálculo faz o trabalho. O histórico guarda esta "
            "corrida (1) como interrompida.");
  EXPECT_TRUE(Mudados().empty());
  const std::vector<std::string> corrida = Campos(Linhas(Roda({"--history"}).out).at(0));
  ASSERT_EQ(corrida.size(), 9u);
  EXPECT_EQ(corrida[6], "—");
  EXPECT_EQ(corrida[7], "0");
  EXPECT_EQ(corrida[8], "interrompida");
}

}  // namespace
}  // namespace tavrino::cli
