// The command line of the real program against the private server, as a script, cron or a
// systemd timer runs it: no desktop, a user folder whose own option file (~/.my.cnf,
// %APPDATA%\Tavrino\my.ini) names another store.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/linha_de_comando.h"
#include "environment.h"
#include "lojas.h"
#include "programa.h"
#include "test_server.h"
#include "trap_port.h"

namespace tavrino::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrino::testing::TestDatabase;

using tavrino::testing::Resultado;

// A run of the program in the background.
class Programa : public tavrino::testing::Programa {
 public:
  Programa(const std::vector<std::string>& args, const std::vector<std::string>& env)
      : tavrino::testing::Programa(TAVRINO_PROGRAM, args, env) {}
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    db.LoadSchema();
    // The three items of kTresGrades, item 2 already right.
    db.Load(tavrino::testing::kTresGrades);
    db.Load("UPDATE produtograde SET qtestoque = 16 WHERE id = 2;");
    const char* tmp = std::getenv("TMPDIR");
    home = fs::path(tmp != nullptr ? tmp : "/tmp") / ("cli-home-" + db.Name());
    const fs::path own = tavrino::testing::UserOptionFileIn(home);
    fs::create_directories(own.parent_path());
    // An administrator's own settings, naming another store: nothing may reach it.
    std::ofstream(own) << "[client]\nport=" << trap.Port()
                       << "\n[tavrino]\nhost=127.0.0.1\nport=" << trap.Port()
                       << "\nuser=loja\ndatabase=lumiera\n";
    options = db.WriteOptionFile();
  }
  void TearDown() override {
    EXPECT_EQ(trap.Connections(), 0) << "the program reached the store of the user's own file";
    fs::remove_all(home);
  }

  // No DISPLAY, no WAYLAND_DISPLAY: a machine without a desktop.
  std::vector<std::string> Ambiente() const { return tavrino::testing::EnvironmentWithHome(home); }
  Resultado Roda(std::vector<std::string> args, bool comArquivo = true) {
    if (comArquivo) args.push_back("--defaults-file=" + options);
    return Programa(args, Ambiente()).Espera();
  }

  // 3,000 items at 1; starts a statement engine's run over them and returns it once it has
  // written an item.
  std::unique_ptr<Programa> MataNoMeio() {
    db.Load("INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 1 FROM seq_4_to_3000;");
    auto programa =
        std::make_unique<Programa>(std::vector<std::string>{"--recalculate", "--engine=statements",
                                                            "--defaults-file=" + options},
                                   Ambiente());
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (db.admin().Scalar("SELECT COUNT(*) FROM `" + db.Name() +
                             "`.produtograde WHERE qtestoque = 0") == "0" &&
           std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(5ms);
    }
    return programa;
  }

  TestDatabase db{"cli"};
  tavrino::testing::TrapPort trap;
  fs::path home;
  std::string options;
};

TEST_F(CommandLine, CheckListsTheWrongStocksAndRecalculateMendsThem) {
  Resultado check = Roda({"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "1\t50.000\t5.000\t-45.000\n3\t50.000\t7.000\t-43.000\n");
  EXPECT_EQ(check.err, "2 de 3 itens com estoque diferente\n");
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"50.000", "16.000", "50.000"}));

  for (const char* engine : {"--engine=statements", "--engine=set"}) {
    SCOPED_TRACE(engine);
    db.admin().Exec("UPDATE `" + db.Name() + "`.produtograde SET qtestoque = 50");
    const Resultado run = Roda({"--recalculate", engine});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "7.000"}));
    EXPECT_NE(run.out.find(std::string("Recálculo concluído: 3 itens")), std::string::npos)
        << run.out;
    // Off a terminal the progress comes in plain lines.
    EXPECT_NE(run.err.find("Recalculando: 100% (3 de 3 itens)\n"), std::string::npos) << run.err;

    check = Roda({"--check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "0 de 3 itens com estoque diferente\n");
  }
}

// One item is "1 item"; each progress line is said once, also where the set engine starts
// reading the store over again (its sweep gives way to the batches at an inventory dated in the
// year 999, which it does not read exactly).
TEST_F(CommandLine, SaysOneItemAndEachProgressLineOnce) {
  db.Load(
      "DELETE FROM produtograde WHERE id > 1;"
      "INSERT INTO cadInventGrade VALUES (2, 'Antigo', '0999-01-01', '10:00:00');");
  Resultado check = Roda({"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, "1 de 1 item com estoque diferente\n");
  const Resultado run = Roda({"--recalculate", "--engine=set"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Recálculo concluído: 1 item, 1 alterado, em ", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "Recalculando: 0% (0 de 1 item)\nRecalculando: 100% (1 de 1 item)\n");
}

// A figure the stock column cannot hold: the check lists it as such, a run writes the others
// and ends with an error naming it.
TEST_F(CommandLine, AFigureTheColumnCannotHoldIsNamed) {
  db.Load(
      "ALTER TABLE produtograde MODIFY qtestoque DECIMAL(5,3) NOT NULL;"
      "UPDATE produtograde SET qtestoque = 5;"
      "INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao) "
      "VALUES (1, 3, 250, '2024-03-11', '10:00:00');");
  const Resultado check = Roda({"--check"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.out,
            "2\t5.000\t16.000\t11.000\n"
            "3\t5.000\t257.000\t252.000\tnão cabe na coluna (decimal(5,3))\n");
  const Resultado run = Roda({"--recalculate", "--engine=set"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.substr(run.err.find("tavrino:")),
            "tavrino: O estoque calculado da grade 3 (257.000) não cabe na coluna "
            "produtograde.qtestoque (decimal(5,3)) e não foi gravado; as demais grades foram "
            "recalculadas\n");
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "5.000"}));
}

// A database that is not a store is no healthy store with nothing to check.
TEST_F(CommandLine, ADatabaseThatIsNotAStoreIsAnError) {
  TestDatabase outra("cli_nada");
  outra.Load("CREATE TABLE produtograde (id INT PRIMARY KEY, qtestoque DECIMAL(12,3));");
  for (const char* acao : {"--check", "--recalculate"}) {
    SCOPED_TRACE(acao);
    const Resultado r =
        Roda({acao, "--defaults-file=" + outra.WriteOptionFile("engine=set\n")}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tavrino: A tabela cadInventGrade não existe no banco " + outra.Name() +
                         ": confira se este é o banco da loja\n");
  }
}

// The check sends nothing that writes: an account that may only read runs it.
TEST_F(CommandLine, CheckWorksWithAnAccountThatMayOnlyRead) {
  auto& admin = db.admin();
  admin.Exec("CREATE USER IF NOT EXISTS 'tavrino_leitor'@'127.0.0.1' IDENTIFIED BY 'leitura'");
  admin.Exec("GRANT SELECT ON `" + db.Name() + "`.* TO 'tavrino_leitor'@'127.0.0.1'");
  const std::string leitor = db.WriteOptionFile("user=tavrino_leitor\npassword=leitura\n");
  Resultado check = Roda({"--check", "--defaults-file=" + leitor}, false);
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.out, "1\t50.000\t5.000\t-45.000\n3\t50.000\t7.000\t-43.000\n");

  // Writing is refused to it, and said so.
  const Resultado run = Roda({"--recalculate", "--engine=set", "--defaults-file=" + leitor}, false);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("UPDATE command denied"), std::string::npos) << run.err;
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"50.000", "16.000", "50.000"}));
  admin.Exec("DROP USER 'tavrino_leitor'@'127.0.0.1'");
}

TEST_F(CommandLine, GroupReadsAnotherStoresSettings) {
  TestDatabase outra("cli2");
  outra.LoadSchema();
  outra.Load("INSERT INTO produtograde VALUES (7, 1, 'M', 'azul', 3);");
  const std::string lojas = db.WriteOptionFile(
      "[loja2]\nhost=127.0.0.1\nport=" + std::to_string(tavrino::testing::TestPort()) +
      "\nuser=root\ndatabase=" + outra.Name() + "\n");
  const Resultado check = Roda({"--check", "--group=loja2", "--defaults-file=" + lojas}, false);
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.out, "7\t3.000\t0.000\t-3.000\n");
  EXPECT_EQ(Roda({"--check", "--defaults-file=" + lojas}, false).status, 1);
}

struct StatusCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // the start of standard error
};

// A store that cannot be reached, and arguments refused before any connection: exit status 2.
TEST_F(CommandLine, ErrorsExitWithStatus2) {
  const std::string nenhuma = db.WriteOptionFile("port=1\n");
  const std::string segura = std::to_string(tavrino::testing::TestPort("tls"));
  const StatusCase cases[] = {
      {"unreachable store",
       {"--check", "--defaults-file=" + nenhuma},
       2,
       "tavrino: Não foi possível conectar ao banco \"" + db.Name() +
           "\": o servidor não responde em 127.0.0.1, porta 1. Confira o servidor e a porta, e "
           "se o MySQL/MariaDB está no ar (Can't connect to server on '127.0.0.1' ("},
      {"a server that requires a secure connection",
       {"--check", "--defaults-file=" + db.WriteOptionFile("port=" + segura + "\n")},
       2,
       "tavrino: O servidor 127.0.0.1, porta " + segura +
           ", exige conexão segura (TLS): marque \"Conexão segura (TLS)\" nas Configurações, ou "
           "escreva ssl=1 no grupo [tavrino] do arquivo de opções (Access denied"},
      {"a secure connection to a server that offers none",
       {"--recalculate", "--defaults-file=" + db.WriteOptionFile("ssl=1\n")},
       2,
       "tavrino: O servidor 127.0.0.1, porta " + std::to_string(tavrino::testing::TestPort()) +
           ", não aceita conexão segura (TLS), que ssl=1 (grupo [tavrino] de "},
      {"missing option file",
       {"--recalculate", "--defaults-file=/nenhum/tavrino.cnf"},
       2,
       "tavrino: Arquivo de opções \"/nenhum/tavrino.cnf\" não pode ser lido"},
      {"unknown engine in the settings",
       {"--recalculate", "--defaults-file=" + db.WriteOptionFile("engine=rapido\n")},
       2,
       "tavrino: Motor de recálculo desconhecido \"rapido\""},
      {"unknown engine",
       {"--recalculate", "--engine=fast", "--defaults-file=" + options},
       2,
       "tavrino: Motor desconhecido \"fast\""},
      {"bad wait",
       {"--recalculate", "--wait=soon", "--defaults-file=" + options},
       2,
       "tavrino: --wait=soon"},
      {"two actions",
       {"--check", "--recalculate", "--defaults-file=" + options},
       2,
       "tavrino: Uma ação de cada vez"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Resultado r = Roda(c.args, false);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"50.000", "16.000", "50.000"}));
}

// Refused arguments open no connection at all, not even to the store the settings name.
TEST_F(CommandLine, RefusedArgumentsReachNoStore) {
  tavrino::testing::TrapPort loja;
  const std::string armadilha = db.WriteOptionFile("port=" + std::to_string(loja.Port()) + "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--recalculate", "--engine=fast"},
        {"--check", "--wait=soon"},
        {"--check", "--recalculate"},
        {"--recalculate", "--bogus"}}) {
    std::vector<std::string> comArquivo = args;
    comArquivo.push_back("--defaults-file=" + armadilha);
    EXPECT_EQ(Roda(comArquivo, false).status, 2);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(loja.Connections(), 0);
}

// Columns of UTF-8 text.
std::size_t Colunas(const std::string& texto) {
  return static_cast<std::size_t>(std::count_if(texto.begin(), texto.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// --help fits a terminal of 80 columns, and a line breaks in the middle of a sentence only where
// the next word would not fit on it.
TEST_F(CommandLine, HelpAndVersionNeedNoStore) {
  const Resultado help = Roda({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Uso: tavrino [AÇÃO] [OPÇÕES]\n", 0), 0u);
  std::vector<std::string> linhas;
  std::istringstream texto(help.out);
  for (std::string linha; std::getline(texto, linha);) linhas.push_back(linha);
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    EXPECT_LE(Colunas(linhas[i]), 79u) << linhas[i];
    if (i == 0 || i + 1 == linhas.size() || linhas[i].empty() || linhas[i + 1].empty()) continue;
    const char fim = linhas[i].back();
    const std::string seguinte = linhas[i + 1];
    if (fim == '.' || fim == ':' || seguinte.rfind("  --", 0) == 0) continue;
    const std::string palavra = seguinte.substr(seguinte.find_first_not_of(' '));
    EXPECT_GT(Colunas(linhas[i]) + 1 + Colunas(palavra.substr(0, palavra.find(' '))), 79u)
        << "a short line in the middle of a sentence:\n"
        << linhas[i] << "\n"
        << seguinte;
  }
  for (const char* parte : {"--all-stores", "130 Ctrl-C", "history=off"}) {
    EXPECT_NE(help.out.find(parte), std::string::npos) << parte;
  }
  const Resultado version = Roda({"--version"}, false);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tavrino " TAVRINO_VERSION "\n");
}

// Another program recalculating the store: the command waits for it up to --wait, then gives up
// with status 3; once it is done, the command runs.
TEST_F(CommandLine, WaitsForAnotherProgramsRun) {
  auto& admin = db.admin();
  const std::string trava = "'tavrino." + db.Name() + "'";
  admin.Exec("DO GET_LOCK(" + trava + ", 0)");

  const auto inicio = std::chrono::steady_clock::now();
  const Resultado desiste = Roda({"--recalculate", "--wait=1"});
  EXPECT_EQ(desiste.status, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1s);
  EXPECT_NE(desiste.err.find("tavrino: Outro programa está recalculando esta loja há mais de 1 s"),
            std::string::npos)
      << desiste.err;
  const Resultado agora = Roda({"--check", "--wait=0"});
  EXPECT_EQ(agora.status, 3);
  EXPECT_EQ(agora.err, "tavrino: Outro programa está recalculando esta loja\n");
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"50.000", "16.000", "50.000"}));

  Programa aguarda({"--recalculate", "--wait=30", "--defaults-file=" + options}, Ambiente());
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"50.000", "16.000", "50.000"}));
  admin.Exec("DO RELEASE_LOCK(" + trava + ")");
  const Resultado feito = aguarda.Espera();
  EXPECT_EQ(feito.status, 0) << feito.err;
  EXPECT_NE(feito.err.find("aguardando"), std::string::npos) << feito.err;
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "7.000"}));
}

// A program killed in the middle of its run frees the store at once: the next one runs.
TEST_F(CommandLine, AProgramKilledMidRunLeavesTheStoreFree) {
  const std::string trava = "'tavrino." + db.Name() + "'";
  const auto morto = MataNoMeio();
  EXPECT_EQ(db.admin().Scalar("SELECT IS_FREE_LOCK(" + trava + ")"), "0");
  morto->Mata();
  morto->Espera();

  const Resultado seguinte = Roda({"--recalculate", "--engine=set", "--wait=5"});
  EXPECT_EQ(seguinte.status, 0) << seguinte.err;
  EXPECT_EQ(seguinte.err.find("aguardando"), std::string::npos) << seguinte.err;
  EXPECT_EQ(Roda({"--check"}).status, 0);
}

// On a terminal the progress is one bar that redraws itself on its own line, and the summary
// follows on standard output.
TEST_F(CommandLine, OnATerminalTheProgressIsABar) {
  Pedido pedido;
  pedido.acao = Acao::Recalcula;
  pedido.motor = recalc::Motor::Conjunto;
  pedido.conexao.optionFile = options;
  std::ostringstream out, err;
  EXPECT_EQ(Executa(pedido, out, err, true), 0) << err.str();
  const std::string bar = err.str();
  EXPECT_EQ(bar.rfind("\rRecalculando [", 0), 0u) << bar;
  EXPECT_NE(bar.find("\rRecalculando [##############################] 100% 3 de 3 itens\n"),
            std::string::npos)
      << bar;
  EXPECT_EQ(bar.find('\n'), bar.size() - 1) << bar;
  EXPECT_EQ(out.str().rfind("Recálculo concluído: 3 itens, 2 alterados, em ", 0), 0u) << out.str();
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "7.000"}));
}

// Splits a line of tab-separated fields.
std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> campos;
  std::istringstream entrada(linha);
  for (std::string campo; std::getline(entrada, campo, '\t');) campos.push_back(campo);
  return campos;
}

// With no engine configured the summary names the engine the store's tables gave the run, and why,
// where they chose it: the set engine where a table takes no transactions.
TEST_F(CommandLine, TheSummarySaysWhichEngineTheTablesChose) {
  const Resultado innodb = Roda({"--recalculate"});
  EXPECT_EQ(innodb.status, 0) << innodb.err;
  EXPECT_NE(innodb.out.find(" (motor statements)\n"), std::string::npos) << innodb.out;
  db.Load("ALTER TABLE pedido ENGINE=MyISAM; UPDATE produtograde SET qtestoque = 50;");
  const Resultado myisam = Roda({"--recalculate"});
  EXPECT_EQ(myisam.status, 0) << myisam.err;
  EXPECT_NE(myisam.out.find(" (motor set: a tabela pedido não aceita transações)\n"),
            std::string::npos)
      << myisam.out;
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "7.000"}));
  const Resultado forcado = Roda({"--recalculate", "--engine=statements"});
  EXPECT_NE(forcado.out.find(" (motor statements)\n"), std::string::npos) << forcado.out;

  // The history keeps the engine of each run, and why where the tables chose it.
  const Resultado corridas = Roda({"--history"});
  std::istringstream linhas(corridas.out);
  std::vector<std::string> motores;
  for (std::string linha; std::getline(linhas, linha);) {
    const std::vector<std::string> campos = Campos(linha);
    ASSERT_EQ(campos.size(), 9u) << linha;
    motores.push_back(campos[4]);
  }
  EXPECT_EQ(motores, (std::vector<std::string>{"statements",
                                               "set: a tabela pedido não aceita transações",
                                               "statements"}));
}

// Every run is kept in the user's history: --history lists the runs, --run=N one run's items,
// --item=ID an item's changes, --since from a day on. A systemd service's run says it was the
// timer's.
TEST_F(CommandLine, TheHistoryKeepsEveryRunAndItsItems) {
  EXPECT_EQ(Roda({"--recalculate", "--engine=statements"}).status, 0);
  db.Load("UPDATE produtograde SET qtestoque = 1 WHERE id = 3;");
  std::vector<std::string> ambiente = Ambiente();
  ambiente.push_back("INVOCATION_ID=0123456789abcdef");
  EXPECT_EQ(Programa({"--recalculate", "--engine=set", "--defaults-file=" + options}, ambiente)
                .Espera()
                .status,
            0);
  EXPECT_TRUE(fs::exists(tavrino::testing::HistoryFileIn(home)));

  const Resultado corridas = Roda({"--history"});
  EXPECT_EQ(corridas.status, 0) << corridas.err;
  std::istringstream linhas(corridas.out);
  std::string primeira, segunda, mais;
  std::getline(linhas, primeira);
  std::getline(linhas, segunda);
  EXPECT_FALSE(std::getline(linhas, mais)) << corridas.out;
  const std::string loja =
      "127.0.0.1:" + std::to_string(tavrino::testing::TestPort()) + "/" + db.Name();
  const std::vector<std::string> a = Campos(primeira);
  ASSERT_EQ(a.size(), 9u) << primeira;
  EXPECT_EQ(a[0], "1");
  EXPECT_EQ(a[1].size(), 19u) << a[1];  // aaaa-mm-dd hh:mm:ss
  EXPECT_LE(a[1], a[2]);
  EXPECT_EQ(
      std::vector<std::string>(a.begin() + 3, a.end()),
      (std::vector<std::string>{"linha de comando", "statements", loja, "3", "2", "concluída"}));
  const std::vector<std::string> b = Campos(segunda);
  ASSERT_EQ(b.size(), 9u) << segunda;
  EXPECT_EQ(b[0], "2");
  EXPECT_EQ(std::vector<std::string>(b.begin() + 3, b.end()),
            (std::vector<std::string>{"timer", "set", loja, "3", "1", "concluída"}));

  EXPECT_EQ(Roda({"--history", "--run=1"}).out,
            "1\t50.000\t5.000\t-45.000\n3\t50.000\t7.000\t-43.000\n");
  const Resultado item = Roda({"--history", "--item=3"});
  EXPECT_EQ(item.status, 0) << item.err;
  EXPECT_EQ(item.out,
            "1\t" + a[1] + "\t50.000\t7.000\t-43.000\n2\t" + b[1] + "\t1.000\t7.000\t6.000\n");
  EXPECT_EQ(Roda({"--history", "--item=2"}).out, "");
  const Resultado amanha = Roda({"--history", "--since=2999-12-31"});
  EXPECT_EQ(amanha.status, 0);
  EXPECT_EQ(amanha.out, "");
  EXPECT_EQ(Roda({"--history", "--since=2000-01-01"}).out, corridas.out);
  const Resultado nenhuma = Roda({"--history", "--run=9"});
  EXPECT_EQ(nenhuma.status, 2);
  EXPECT_EQ(nenhuma.err.rfind("tavrino: A corrida 9 não está no histórico ", 0), 0u) << nenhuma.err;
}

// --explain: an item's ledger (its count, each movement that counts with the balance, then the
// figure recomputed and the one held), with --all the movements that do not count and why, and a
// product's grid; exit 1 where a stock is wrong, 0 where it is right, 2 for an unknown item or
// product.
TEST_F(CommandLine, ExplainShowsAnItemsLedgerAndAProductsGrid) {
  db.Load(R"(INSERT INTO nfentradas VALUES (2, 'C', '2024-03-12', '08:00:00', '2024-03-12');
             INSERT INTO nfentradasitens VALUES (2, 2);
             INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (2, 2, 4);
             INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-10', '13:00:00');
             INSERT INTO pedidoitens VALUES (1, 1);
             INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, 2);)");
  const std::string ledger =
      "2024-03-10\t14:00:00\tinventário\t1\t10.000\t10.000\n"
      "2024-03-11\t09:00:00\tentrada\t1\t5.000\t15.000\n"
      "2024-03-11\t10:00:00\ttroca\t1\t1.000\t16.000\n"
      "recalculado\t16.000\ngravado\t16.000\n";
  const Resultado item = Roda({"--explain", "--item=2"});
  EXPECT_EQ(item.status, 0) << item.err;
  EXPECT_EQ(item.out, ledger);
  const Resultado todas = Roda({"--explain", "--item=2", "--all"});
  EXPECT_EQ(todas.status, 0) << todas.err;
  EXPECT_EQ(todas.out,
            "2024-03-10\t13:00:00\tpedido\t1\t-2.000\t\tno dia do inventário, antes da hora "
            "dele (14:00:00)\n"
            "2024-03-10\t14:00:00\tinventário\t1\t10.000\t10.000\n"
            "2024-03-11\t09:00:00\tentrada\t1\t5.000\t15.000\n"
            "2024-03-11\t10:00:00\ttroca\t1\t1.000\t16.000\n"
            "2024-03-12\t08:00:00\tentrada\t2\t4.000\t\tnota de tipo \"C\" (só contam as de "
            "tipo B ou AB)\n"
            "recalculado\t16.000\ngravado\t16.000\n");
  const Resultado errado = Roda({"--explain", "--item=1"});
  EXPECT_EQ(errado.status, 1) << errado.err;
  EXPECT_EQ(errado.out,
            "2024-03-11\t09:00:00\tentrada\t1\t5.000\t5.000\n"
            "recalculado\t5.000\ngravado\t50.000\n");
  const Resultado grade = Roda({"--explain", "--product=1"});
  EXPECT_EQ(grade.status, 1) << grade.err;
  EXPECT_EQ(grade.out,
            "1\tM\tazul\t50.000\t5.000\t-45.000\n"
            "2\tM\tazul\t16.000\t16.000\t0.000\n"
            "3\tM\tazul\t50.000\t7.000\t-43.000\n");
  const Resultado nenhum = Roda({"--explain", "--item=99"});
  EXPECT_EQ(nenhum.status, 2);
  EXPECT_EQ(nenhum.out, "");
  EXPECT_EQ(nenhum.err, "tavrino: A loja não tem o item de grade 99\n");
  const Resultado produto = Roda({"--explain", "--product=77"});
  EXPECT_EQ(produto.status, 2);
  EXPECT_EQ(produto.err, "tavrino: A loja não tem itens de grade do produto 77\n");
  EXPECT_EQ(Roda({"--recalculate"}).status, 0);
  EXPECT_EQ(Roda({"--explain", "--product=1"}).status, 0);
}

// Two stores keep their runs in one file (history= names it in both groups): each group's
// --history answers for its own store, --all-stores for both, each run and item with its store.
TEST_F(CommandLine, TwoStoresInOneFile) {
  TestDatabase outra("cli_loja2");
  outra.LoadSchema();
  outra.Load("INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 3), (3, 1, 'M', 'azul', 4);");
  const std::string arquivo = (home / "lojas.sqlite").string();
  const std::string porta = std::to_string(tavrino::testing::TestPort());
  options = db.WriteOptionFile("history=" + arquivo + "\n[loja2]\nhost=127.0.0.1\nport=" + porta +
                               "\nuser=root\ndatabase=" + outra.Name() + "\nhistory=" + arquivo +
                               "\n[loja3]\nhost=127.0.0.1\nport=" + porta +
                               "\nuser=root\ndatabase=nenhuma\nhistory=" + arquivo + "\n");
  ASSERT_EQ(Roda({"--recalculate", "--engine=set"}).status, 0);
  ASSERT_EQ(Roda({"--recalculate", "--engine=set", "--group=loja2"}).status, 0);
  const std::string loja1 = "127.0.0.1:" + porta + "/" + db.Name();
  const std::string loja2 = "127.0.0.1:" + porta + "/" + outra.Name();

  const auto corridas = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--history");
    std::vector<std::string> numeroELoja;
    std::istringstream linhas(Roda(args).out);
    for (std::string linha; std::getline(linhas, linha);) {
      const std::vector<std::string> c = Campos(linha);
      numeroELoja.push_back(c.at(0) + " " + c.at(5));
    }
    return numeroELoja;
  };
  EXPECT_EQ(corridas({}), (std::vector<std::string>{"1 " + loja1}));
  EXPECT_EQ(corridas({"--group=loja2"}), (std::vector<std::string>{"2 " + loja2}));
  EXPECT_EQ(corridas({"--group=loja2", "--since=2000-01-01"}),
            (std::vector<std::string>{"2 " + loja2}));
  EXPECT_EQ(corridas({"--all-stores"}), (std::vector<std::string>{"1 " + loja1, "2 " + loja2}));

  // Item 1 of each store is an item of its own.
  const Resultado item = Roda({"--history", "--item=1"});
  EXPECT_EQ(item.out.substr(0, 2), "1\t");
  EXPECT_EQ(item.out.substr(21), "\t50.000\t5.000\t-45.000\n");
  const Resultado ambos = Roda({"--history", "--item=1", "--all-stores"});
  std::vector<std::string> linhas;
  std::istringstream texto(ambos.out);
  for (std::string linha; std::getline(texto, linha);) linhas.push_back(linha);
  ASSERT_EQ(linhas.size(), 2u) << ambos.out;
  EXPECT_EQ(Campos(linhas[0]), (std::vector<std::string>{"1", Campos(linhas[0])[1], loja1, "50.000",
                                                         "5.000", "-45.000"}));
  EXPECT_EQ(Campos(linhas[1]), (std::vector<std::string>{"2", Campos(linhas[1])[1], loja2, "3.000",
                                                         "0.000", "-3.000"}));

  // Another store's run is not this group's.
  const Resultado outraCorrida = Roda({"--history", "--run=2"});
  EXPECT_EQ(outraCorrida.status, 2);
  EXPECT_EQ(outraCorrida.err, "tavrino: A corrida 2 é da loja " + loja2 + ", não da loja " + loja1 +
                                  " do grupo [tavrino]: --all-stores mostra as corridas de todas "
                                  "as lojas\n");
  EXPECT_EQ(Roda({"--history", "--run=2", "--group=loja2"}).out,
            "1\t3.000\t0.000\t-3.000\n3\t4.000\t0.000\t-4.000\n");
  EXPECT_EQ(Roda({"--history", "--run=2", "--all-stores"}).status, 0);

  // A store without runs in a file that holds others': said on standard error.
  const Resultado nenhuma = Roda({"--history", "--group=loja3"});
  EXPECT_EQ(nenhuma.status, 0);
  EXPECT_EQ(nenhuma.out, "");
  EXPECT_EQ(nenhuma.err, "tavrino: nenhuma corrida da loja 127.0.0.1:" + porta +
                             "/nenhuma no histórico " + arquivo + ", que guarda as da(s) loja(s) " +
                             loja2 + ", " + loja1 + "; --all-stores mostra as de todas\n");
}

// history=off keeps nothing, and --history says so; a history that cannot be made is said once,
// and the run goes on.
TEST_F(CommandLine, TheHistoryTurnedOffOrUnusable) {
  options = db.WriteOptionFile("history=off");
  EXPECT_EQ(Roda({"--recalculate"}).status, 0);
  EXPECT_FALSE(fs::exists(tavrino::testing::HistoryFileIn(home)));
  const Resultado desligado = Roda({"--history"});
  EXPECT_EQ(desligado.status, 2);
  EXPECT_EQ(desligado.err,
            "tavrino: O histórico está desligado (history=off no grupo [tavrino])\n");

  const fs::path ocupado = home / "ocupado";
  std::ofstream(ocupado) << "um arquivo, não uma pasta";
  const std::string arquivo = (ocupado / "historico.sqlite").string();
  options = db.WriteOptionFile("history=" + arquivo);
  db.Load("UPDATE produtograde SET qtestoque = 1;");
  const Resultado run = Roda({"--recalculate", "--engine=statements"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "7.000"}));
  const std::string aviso = "tavrino: O histórico " + arquivo + " não pode ser criado: ";
  EXPECT_EQ(run.err.rfind(aviso, 0), 0u) << run.err;
  EXPECT_EQ(run.err.find(aviso, 1), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; o recálculo segue sem histórico\n"), std::string::npos) << run.err;
}

// A program killed in the middle of its run leaves its run marked unfinished, with none of its
// items, and the next run is kept whole.
TEST_F(CommandLine, AProgramKilledMidRunLeavesItsRunUnfinished) {
  const auto morto = MataNoMeio();
  morto->Mata();
  morto->Espera();
  EXPECT_EQ(Roda({"--recalculate", "--engine=set"}).status, 0);

  const Resultado corridas = Roda({"--history"});
  std::istringstream linhas(corridas.out);
  std::string primeira, segunda;
  std::getline(linhas, primeira);
  std::getline(linhas, segunda);
  const std::vector<std::string> a = Campos(primeira);
  ASSERT_EQ(a.size(), 9u) << corridas.out;
  EXPECT_EQ(a[2], "");
  // Neither its items nor what it changed are known.
  EXPECT_EQ(a[6], "—");
  EXPECT_EQ(a[7], "—");
  EXPECT_EQ(a[8], "não concluída");
  EXPECT_EQ(Roda({"--history", "--run=1"}).out, "");
  const std::vector<std::string> b = Campos(segunda);
  ASSERT_EQ(b.size(), 9u) << corridas.out;
  EXPECT_EQ(b[8], "concluída");
  const Resultado itens = Roda({"--history", "--run=2"});
  EXPECT_EQ(std::count(itens.out.begin(), itens.out.end(), '\n'), std::stol(b[7]));
  EXPECT_GT(std::stol(b[7]), 0);
}

}  // namespace
}  // namespace tavrino::cli
