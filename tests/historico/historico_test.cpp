// The history's file: what a run leaves there, runs cut short, two programs writing at once, the
// age limit, a file that cannot be kept.

#include "historico/historico.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "environment.h"
#include "historico/consultas.h"
#include "lojas.h"
#include "recalc/recalculo.h"
#include "temp_folder.h"
#include "test_server.h"

namespace tavrino::historico {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::system_clock;
using Linhas = std::vector<std::vector<std::string>>;

// A window stand-in that does nothing.
class Vista : public recalc::RunView {
 public:
  void SetGaugeMinValue(int) override {}
  void SetGaugeMaxValue(int) override {}
  void SetGaugeProgress(int) override {}
  void SetGaugeVisible(bool) override {}
  void ProcessMessages() override {}
  void SetWaitingForStore(bool) override {}
  void Wait(std::chrono::milliseconds) override {}
};

Linhas Itens(const std::vector<AlteracaoLida>& alteracoes) {
  Linhas linhas;
  for (const AlteracaoLida& a : alteracoes) linhas.push_back({a.item, a.antes, a.depois});
  return linhas;
}

// A run told straight to the history: it began at inicio and changed these items.
void Corrida(Historico& historico, Relogio::time_point inicio, const Linhas& itens,
             recalc::Desfecho desfecho = recalc::Desfecho::Concluida) {
  recalc::Diario::Corrida corrida;
  corrida.inicio = inicio;
  corrida.servidor = "127.0.0.1";
  corrida.porta = 3306;
  corrida.banco = "loja";
  historico.Comeca(corrida);
  for (const auto& item : itens) historico.Alterado(item[0], item[1], item[2]);
  corrida.fim = inicio + 2s;
  corrida.itens = 10;
  corrida.alterados = static_cast<std::int64_t>(itens.size());
  corrida.desfecho = desfecho;
  historico.Termina(corrida);
}

// A small store of its own (kTresGrades) and the run over it.
struct Loja {
  Loja() {
    db.LoadSchema();
    db.Load(tavrino::testing::kTresGrades);
  }
  tavrino::testing::TestDatabase db{"historico"};
  store::Connection conexao{db.Options()};
  Vista vista;
  recalc::Recalculo recalculo{conexao, vista};
};

class HistoricoTest : public ::testing::Test {
 protected:
  tavrino::testing::TempFolder pasta{"historico"};
  std::string arquivo = (pasta.Path() / "dados" / "historico.sqlite").string();
  std::vector<std::string> avisos;
  Historico::Aviso avisa = [this](const std::string& problema) { avisos.push_back(problema); };
};

// Runs of both engines on a small store, each with what started it and its store, and the items
// each changed with their stock before and after; a run that changes nothing keeps no item.
TEST_F(HistoricoTest, KeepsEveryRunAndTheItemsItChanged) {
  Loja loja;
  tavrino::testing::TestDatabase& db = loja.db;
  recalc::Recalculo& recalculo = loja.recalculo;
  Historico historico(Lugar{arquivo, kDiasPadrao}, avisa);
  recalculo.diario = &historico;
  const auto antes = Relogio::now();
  recalculo.motorEscolhido = recalc::Motor::Comandos;
  recalculo.Iniciar(recalc::SeOcupada::Aguarda, recalc::Origem::HoraCheia);
  db.Load("UPDATE produtograde SET qtestoque = 3 WHERE id = 3;");
  recalculo.motorEscolhido = recalc::Motor::Conjunto;
  recalculo.Iniciar(recalc::SeOcupada::Aguarda, recalc::Origem::LinhaDeComando);
  recalculo.Iniciar();
  EXPECT_TRUE(avisos.empty());

  Leitura leitura(arquivo);
  const std::vector<CorridaLida> corridas = leitura.Corridas();
  ASSERT_EQ(corridas.size(), 3u);
  const CorridaLida& primeira = corridas[2];
  EXPECT_EQ(primeira.origem, "hora cheia");
  EXPECT_EQ(primeira.motor, "statements");
  EXPECT_EQ(primeira.servidor, "127.0.0.1");
  EXPECT_EQ(primeira.porta, tavrino::testing::TestPort());
  EXPECT_EQ(primeira.banco, db.Name());
  EXPECT_EQ(primeira.itens, 3);
  EXPECT_EQ(primeira.alterados, 3);
  EXPECT_EQ(primeira.Resultado(), "concluída");
  EXPECT_FALSE(primeira.Falhou());
  EXPECT_GE(primeira.inicio, Milissegundos(antes) - 1);
  ASSERT_TRUE(primeira.fim.has_value());
  EXPECT_GE(*primeira.fim, primeira.inicio);
  EXPECT_EQ(
      Itens(leitura.Alteracoes(primeira.id)),
      (Linhas{{"1", "50.000", "5.000"}, {"2", "50.000", "16.000"}, {"3", "50.000", "7.000"}}));
  EXPECT_EQ(corridas[1].origem, "linha de comando");
  EXPECT_EQ(corridas[1].motor, "set");
  EXPECT_EQ(Itens(leitura.Alteracoes(corridas[1].id)), (Linhas{{"3", "3.000", "7.000"}}));
  EXPECT_EQ(corridas[0].alterados, 0);
  EXPECT_TRUE(leitura.Alteracoes(corridas[0].id).empty());
  EXPECT_EQ(Itens(leitura.DoItem("3")),
            (Linhas{{"3", "50.000", "7.000"}, {"3", "3.000", "7.000"}}));
  EXPECT_EQ(leitura.DoItem("3")[1].corrida, corridas[1].id);
}

// A failed run keeps its error and the items changed before it; a busy store is a run of its
// own.
TEST_F(HistoricoTest, KeepsAFailedRunAndABusyStore) {
  Loja loja;
  tavrino::testing::TestDatabase& db = loja.db;
  recalc::Recalculo& recalculo = loja.recalculo;
  db.Load("DROP TABLE pedido;");
  Historico historico(Lugar{arquivo, kDiasPadrao}, avisa);
  recalculo.diario = &historico;
  EXPECT_THROW(recalculo.Iniciar(), store::StoreError);
  tavrino::testing::Admin outro;
  outro.Exec("DO GET_LOCK('tavrino." + db.Name() + "', 0)");
  recalculo.Iniciar(recalc::SeOcupada::Pula, recalc::Origem::HoraCheia);

  Leitura leitura(arquivo);
  const std::vector<CorridaLida> corridas = leitura.Corridas();
  ASSERT_EQ(corridas.size(), 2u);
  EXPECT_EQ(corridas[1].desfecho, "erro");
  EXPECT_EQ(corridas[1].Resultado().rfind("erro: A tabela pedido não existe no banco ", 0), 0u)
      << corridas[1].Resultado();
  EXPECT_TRUE(corridas[1].Falhou());
  EXPECT_EQ(corridas[1].alterados, 0);
  EXPECT_EQ(corridas[0].Resultado(), "loja ocupada");
  EXPECT_EQ(corridas[0].origem, "hora cheia");
  EXPECT_FALSE(corridas[0].Falhou());
  EXPECT_TRUE(avisos.empty());
}

// A program that ends without the run's end (killed) leaves the run marked unfinished, without
// any of its items: a run is written whole or not at all.
TEST_F(HistoricoTest, ARunWithoutItsEndIsUnfinishedAndHasNoItems) {
  {
    Historico historico(Lugar{arquivo, kDiasPadrao}, avisa);
    recalc::Diario::Corrida corrida;
    corrida.inicio = Relogio::now();
    historico.Comeca(corrida);
    historico.Alterado("1", "50.000", "5.000");
  }
  Leitura leitura(arquivo);
  const std::vector<CorridaLida> corridas = leitura.Corridas();
  ASSERT_EQ(corridas.size(), 1u);
  EXPECT_FALSE(corridas[0].fim.has_value());
  EXPECT_EQ(corridas[0].Resultado(), "não concluída");
  EXPECT_TRUE(corridas[0].Falhou());
  EXPECT_TRUE(leitura.Alteracoes(corridas[0].id).empty());
}

// Two programs (the window and a timer) write runs into one file at the same time: every run
// arrives whole.
TEST_F(HistoricoTest, TwoProgramsWriteAtOnce) {
  constexpr int kCorridas = 40;
  constexpr int kItens = 300;
  const auto escreve = [&](int programa, std::vector<std::string>& problemas) {
    Historico historico(Lugar{arquivo, kDiasPadrao},
                        [&](const std::string& p) { problemas.push_back(p); });
    for (int c = 0; c < kCorridas; ++c) {
      Linhas itens;
      for (int i = 1; i <= kItens; ++i) {
        itens.push_back(
            {std::to_string(programa * 100000 + i), "1.000", std::to_string(c) + ".000"});
      }
      Corrida(historico, Relogio::now(), itens);
    }
  };
  std::vector<std::string> primeiro, segundo;
  std::thread a(escreve, 1, std::ref(primeiro));
  std::thread b(escreve, 2, std::ref(segundo));
  a.join();
  b.join();
  EXPECT_TRUE(primeiro.empty()) << primeiro.front();
  EXPECT_TRUE(segundo.empty()) << segundo.front();
  Leitura leitura(arquivo);
  const std::vector<CorridaLida> corridas = leitura.Corridas();
  EXPECT_EQ(corridas.size(), 2u * kCorridas);
  for (const CorridaLida& corrida : corridas) {
    EXPECT_EQ(corrida.Resultado(), "concluída");
    EXPECT_EQ(leitura.Alteracoes(corrida.id).size(), static_cast<std::size_t>(kItens));
  }
}

// Runs that began more than the limit's days ago go with their items when the history opens.
TEST_F(HistoricoTest, RunsPastTheAgeLimitGoAtStart) {
  const Relogio::time_point agora = Relogio::now();
  const auto dias = [&](int n) { return agora - std::chrono::hours(24 * n); };
  {
    Historico historico(Lugar{arquivo, 400}, avisa, agora);
    Corrida(historico, dias(500), {{"1", "1.000", "2.000"}});
    Corrida(historico, dias(401), {{"2", "1.000", "2.000"}});
    Corrida(historico, dias(399), {{"3", "1.000", "2.000"}});
    Corrida(historico, dias(11), {{"4", "1.000", "2.000"}});
  }
  {
    Historico historico(Lugar{arquivo, 400}, avisa, agora);
    Leitura leitura(arquivo);
    EXPECT_EQ(Itens(leitura.DoPeriodo(Leitura::kSempre, Milissegundos(agora))),
              (Linhas{{"3", "1.000", "2.000"}, {"4", "1.000", "2.000"}}));
  }
  Historico dezDias(Lugar{arquivo, 10}, avisa, agora);
  Leitura leitura(arquivo);
  EXPECT_TRUE(leitura.Corridas().empty());
  EXPECT_TRUE(leitura.DoPeriodo(Leitura::kSempre, Milissegundos(agora)).empty());
  EXPECT_TRUE(avisos.empty());
}

// A file that cannot be made never stops a run: the run goes on and the problem is told once.
TEST_F(HistoricoTest, AFileThatCannotBeKeptNeverStopsARun) {
  Loja loja;
  tavrino::testing::TestDatabase& db = loja.db;
  recalc::Recalculo& recalculo = loja.recalculo;
  // Its folder would be where a file is.
  const std::string ocupado = pasta.Write("ocupado", "");
  Historico historico(Lugar{ocupado + "/historico.sqlite", kDiasPadrao}, avisa);
  recalculo.diario = &historico;
  recalculo.Iniciar();
  db.Load("UPDATE produtograde SET qtestoque = 1;");
  recalculo.Iniciar();
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "7.000"}));
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(
      avisos[0].rfind("O histórico " + ocupado + "/historico.sqlite não pode ser criado: ", 0), 0u)
      << avisos[0];
  EXPECT_EQ(historico.Problema(), avisos[0]);
}

// What cannot be used is said in Portuguese, what to do, and the system's or SQLite's own words
// after it in parentheses.
TEST_F(HistoricoTest, ItsProblemsAreSaidInPortuguese) {
  const std::string ocupado = pasta.Write("ocupado", "");
  const std::string outro = pasta.Write("outro.sqlite", std::string(4096, 'x'));
  const struct {
    const char* nome;
    std::string arquivo;
    std::string mensagem;
  } casos[] = {
      {"a file where its folder would be", ocupado + "/historico.sqlite",
       "O histórico " + ocupado +
           "/historico.sqlite não pode ser criado: parte do caminho é um arquivo, não uma pasta. "
           "Confira o caminho ("},
      {"a file that is no history", outro,
       "O histórico " + outro +
           " não pode ser usado: o arquivo não é um histórico do Tavrino (é outro arquivo, ou "
           "está danificado). Mova-o para outro lugar, e o próximo recálculo começa um histórico "
           "novo, ou aponte history= para outro arquivo (file is not a database)"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    avisos.clear();
    Historico historico(Lugar{caso.arquivo, kDiasPadrao}, avisa);
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].rfind(caso.mensagem, 0), 0u) << avisos[0];
    EXPECT_EQ(avisos[0].back(), ')') << avisos[0];
  }
}

// Runs of two stores in one file: a reading of one store's sees its runs and items alone; the
// same id in two stores is two items; a run cut short keeps the store's item count it read.
TEST_F(HistoricoTest, EachStoresRunsAndItemsOnTheirOwn) {
  Historico historico(Lugar{arquivo, kDiasPadrao}, avisa);
  const ::tavrino::historico::Loja loja1{"127.0.0.1", 3306, "loja"};  // as Corrida writes it
  const auto agora = Relogio::now();
  Corrida(historico, agora - 3h, {{"7", "1.000", "2.000"}});
  recalc::Diario::Corrida outra;
  outra.inicio = agora - 2h;
  outra.servidor = "10.0.0.2";
  outra.porta = 3307;
  outra.banco = "loja";
  historico.Comeca(outra);
  historico.Alterado("7", "5.000", "9.000");
  outra.fim = outra.inicio + 1s;
  outra.itens = 40;  // read before it was interrupted
  outra.alterados = 1;
  outra.desfecho = recalc::Desfecho::Interrompida;
  historico.Termina(outra);
  const ::tavrino::historico::Loja segunda{"10.0.0.2", 3307, "loja"};

  EXPECT_EQ(Leitura(arquivo).Lojas(), (std::vector<::tavrino::historico::Loja>{segunda, loja1}));
  Leitura daPrimeira(arquivo, loja1);
  ASSERT_EQ(daPrimeira.Corridas().size(), 1u);
  EXPECT_EQ(Itens(daPrimeira.DoItem("7")), (Linhas{{"7", "1.000", "2.000"}}));
  EXPECT_EQ(Itens(MudancasDoItem(arquivo, segunda, "7")), (Linhas{{"7", "5.000", "9.000"}}));
  const std::vector<ItemQueMuda> todos = Leitura(arquivo).MaisMudam(Leitura::kSempre, 10);
  ASSERT_EQ(todos.size(), 2u);
  EXPECT_EQ(todos[0].loja, segunda);
  EXPECT_EQ(todos[0].soma, "4.000");
  EXPECT_EQ(todos[1].loja, loja1);
  EXPECT_EQ(todos[1].soma, "1.000");
  const CorridaLida interrompida = Leitura(arquivo, segunda).Corridas().at(0);
  EXPECT_EQ(interrompida.Resultado(), "interrompida");
  EXPECT_EQ(interrompida.Itens(), 40);
  EXPECT_EQ(interrompida.Alterados(), 1);
}

// The file is made private to its user, with its folder.
TEST_F(HistoricoTest, TheFileIsPrivate) {
  if (!tavrino::testing::kFilePermissionBits) GTEST_SKIP() << "the user's profile keeps it";
  Historico historico(Lugar{arquivo, kDiasPadrao}, avisa);
  Corrida(historico, Relogio::now(), {{"1", "1.000", "2.000"}});
  EXPECT_EQ(tavrino::testing::FileMode(arquivo), 0600);
  EXPECT_EQ(tavrino::testing::FileMode((pasta.Path() / "dados").string()), 0700);
}

}  // namespace
}  // namespace tavrino::historico
