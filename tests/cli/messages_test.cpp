// What the real program says when a store fails it, each failure provoked for real against the
// private server: a port where no server answers, a login refused, no such database, an account
// without the rights a run needs, a row held by another session past the lock wait, a server that
// does not answer within the read time-out, a session killed by an administrator, a connection cut
// while a commit's answer was on its way. The same messages show in the window's error box, its
// last-run line and its tooltip (recalc::Mensagem).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cut_proxy.h"
#include "environment.h"
#include "lojas.h"
#include "programa.h"
#include "test_server.h"
#include "trap_port.h"

namespace tavrino::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrino::testing::Admin;
using tavrino::testing::Resultado;
using tavrino::testing::TestDatabase;
using tavrino::testing::TestPort;

const std::string kPid = std::to_string(::getpid());
const std::string kSenha = "certa#1";
const std::vector<std::string> kAntes{"50.000", "16.000", "50.000"};
const std::vector<std::string> kRecalculados{"5.000", "16.000", "7.000"};

// text with every {name} replaced by its value.
std::string Preenche(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& vals) {
  for (const auto& [name, value] : vals) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// A store of kTresGrades (item 2 already right), the accounts of the cases, and a session that
// holds rows or tables for them.
class Messages : public ::testing::Test {
 public:
  void SetUp() override {
    db.LoadSchema();
    db.Load(tavrino::testing::kTresGrades);
    db.Load("UPDATE produtograde SET qtestoque = 16 WHERE id = 2;");
    const char* tmp = std::getenv("TMPDIR");
    home = fs::path(tmp != nullptr ? tmp : "/tmp") / ("cli-messages-" + db.Name());
    fs::create_directories(home);
  }
  void TearDown() override {
    holder.reset();
    for (const std::string& user : users) db.admin().Exec("DROP USER IF EXISTS '" + user + "'@'%'");
    fs::remove_all(home);
  }

  std::string Table(const std::string& name) const { return "`" + db.Name() + "`." + name; }

  // An account of this test with these grants on the store ("SELECT ON {db}.*").
  std::string User(const std::string& label, const std::vector<std::string>& grants) {
    const std::string user = "tvr_" + label + "_" + kPid;
    users.push_back(user);
    db.admin().Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + kSenha + "'");
    for (const std::string& grant : grants) {
      db.admin().Exec("GRANT " + Preenche(grant, {{"{db}", "`" + db.Name() + "`"}}) + " TO '" +
                      user + "'@'%'");
    }
    return user;
  }

  // Another program's transaction holding a row of produtograde until the end of the case.
  void HoldItem(int id) {
    holder = std::make_unique<Admin>();
    holder->Exec("START TRANSACTION");
    holder->Exec("SELECT * FROM " + Table("produtograde") + " WHERE id = " + std::to_string(id) +
                 " FOR UPDATE");
  }
  void HoldTable(const std::string& table) {
    holder = std::make_unique<Admin>();
    holder->Exec("LOCK TABLES " + Table(table) + " WRITE");
  }

  // The program's option file: the store at this port, with these lines after.
  std::string Options(int port, const std::string& lines = {}, const std::string& user = "root",
                      const std::string& database = {}) {
    const fs::path file = home / ("tavrino-" + std::to_string(++files) + ".cnf");
    std::ofstream(file) << "[tavrino]\nhost=127.0.0.1\nport=" << port << "\nuser=" << user
                        << (user == "root" ? "" : "\npassword=" + kSenha)
                        << "\ndatabase=" << (database.empty() ? db.Name() : database) << "\n"
                        << lines;
    return file.string();
  }

  tavrino::testing::Programa Start(const std::string& options, const std::string& engine) {
    return tavrino::testing::Programa(
        TAVRINO_PROGRAM, {"--recalculate", "--engine=" + engine, "--defaults-file=" + options},
        tavrino::testing::EnvironmentWithHome(home));
  }

  // The id of the program's session once it waits for held row 3; empty when none does within
  // 20 s.
  std::string WaitingSession() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
      const std::string id = db.admin().Scalar(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db.Name() +
          "' AND INFO = 'SELECT qtestoque FROM produtograde WHERE id=3 FOR UPDATE' LIMIT 1");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
  }

  TestDatabase db{"cli_msg"};
  fs::path home;
  std::vector<std::string> users;
  std::unique_ptr<Admin> holder;
  int files = 0;
};

// The program's message: its standard error's line that begins with "tavrino: ".
std::string Message(const Resultado& r) {
  const std::size_t at = r.err.rfind("tavrino: ");
  return at == std::string::npos ? r.err : r.err.substr(at);
}

struct Case {
  const char* name;
  const char* engine;
  // Sets the store up and returns the option file for the run.
  std::function<std::string(Messages&)> setUp;
  // The message, whole: {banco}, {porta}, {usuario} stand for the store's; {texto}, where given,
  // for the client's own text, which names a system error number.
  std::string message;
  std::vector<std::string> stocks;  // after the failed run
  // Whether the next run, once what was held is let go, finishes the job as the store stands.
  bool nextRunFinishes;
};

const std::string kSalvas =
    "As grades antes dela estão salvas com o novo estoque e as demais ficaram como estavam; ";

TEST_F(Messages, SayWhatFailedWhereAndWhatToCheck) {
  const Case cases[] = {
      {"no server at the port", "statements", [](Messages& m) { return m.Options(1); },
       "tavrino: Não foi possível conectar ao banco \"{banco}\": o servidor não responde em "
       "127.0.0.1, porta 1. Confira o servidor e a porta, e se o MySQL/MariaDB está no ar "
       "(Can't connect to server on '127.0.0.1' {texto}).\n",
       kAntes, false},
      {"login refused", "statements",
       [](Messages& m) { return m.Options(TestPort(), "", "tvr_nobody_" + kPid); },
       "tavrino: Não foi possível conectar ao banco \"{banco}\": o servidor 127.0.0.1, porta "
       "{porta}, recusou o login do usuário \"tvr_nobody_{pid}\". Confira o usuário e a senha "
       "(Access denied for user 'tvr_nobody_{pid}'@'127.0.0.1' (using password: YES)).\n",
       kAntes, false},
      {"no such database", "statements",
       [](Messages& m) { return m.Options(TestPort(), "", "root", "t_nenhum_" + kPid); },
       "tavrino: Não foi possível conectar ao banco \"t_nenhum_{pid}\": ele não existe no "
       "servidor 127.0.0.1, porta {porta}. Confira o nome do banco (Unknown database "
       "'t_nenhum_{pid}').\n",
       kAntes, false},
      {"no access to the database", "statements",
       [](Messages& m) { return m.Options(TestPort(), "", m.User("none", {})); },
       "tavrino: Não foi possível conectar ao banco \"{banco}\": o usuário \"tvr_none_{pid}\" não "
       "tem acesso a ele no servidor 127.0.0.1, porta {porta}, ou ele não existe. Confira o nome "
       "do banco e as permissões do usuário (Access denied for user 'tvr_none_{pid}'@'%' to "
       "database '{banco}').\n",
       kAntes, false},
      {"no right to write the stock", "statements",
       [](Messages& m) { return m.Options(TestPort(), "", m.User("read", {"SELECT ON {db}.*"})); },
       "tavrino: O recálculo parou na grade 1: o usuário \"tvr_read_{pid}\" não tem permissão "
       "para ler ou alterar uma tabela do banco \"{banco}\" no servidor 127.0.0.1, porta "
       "{porta}. Nenhum estoque foi alterado: ela era a primeira grade; corrigido isso, o "
       "próximo recálculo termina o trabalho. Confira as permissões do "
       "usuário: o recálculo lê as tabelas da loja e altera produtograde.qtestoque (UPDATE "
       "command denied to user 'tvr_read_{pid}'@'127.0.0.1' for table "
       "`{banco}`.`produtograde`).\n",
       kAntes, false},
      {"no right to read a table", "statements",
       [](Messages& m) {
         std::vector<std::string> grants{"UPDATE (qtestoque) ON {db}.produtograde"};
         for (const char* table : {"produtograde", "cadInventGrade", "cadInvetGradeItens",
                                   "nfentradas", "nfentradasitens", "nfentradasitensgrade",
                                   "PedidoCanc", "pedido", "pedidoitens", "pedidoitensgrade"}) {
           grants.push_back(std::string("SELECT ON {db}.") + table);
         }
         return m.Options(TestPort(), "", m.User("notroca", grants));
       },
       // Found before the run writes anything, with the grant that lets the account read it.
       "tavrino: O usuário \"tvr_notroca_{pid}\" não pode ler a tabela trocagrade do banco "
       "{banco}: um administrador do servidor lhe dá esse direito com GRANT SELECT ON "
       "`{banco}`.`trocagrade` TO 'tvr_notroca_{pid}'@'%'\n",
       kAntes, false},
      {"a row held past the lock wait",
       "statements",
       [](Messages& m) {
         m.HoldItem(2);
         return m.Options(TestPort(), "lock-wait-timeout=1\n");
       },
       "tavrino: O recálculo parou na grade 2: uma linha ou tabela do banco \"{banco}\" no "
       "servidor 127.0.0.1, porta {porta}, ficou travada por outro programa mais tempo do que o "
       "servidor espera. " +
           kSalvas +
           "o próximo recálculo termina o trabalho. Confira se algum programa (um ponto de venda, "
           "uma consulta) deixou uma transação aberta ou tabelas travadas (Lock wait timeout "
           "exceeded; try restarting transaction).\n",
       {"5.000", "16.000", "50.000"},
       true},
      {"a batch's rows held past the lock wait", "set",
       [](Messages& m) {
         m.HoldItem(3);
         return m.Options(TestPort(), "lock-wait-timeout=1\n");
       },
       "tavrino: O recálculo parou no lote das grades 1 a 3: uma linha ou tabela do banco "
       "\"{banco}\" no servidor 127.0.0.1, porta {porta}, ficou travada por outro programa mais "
       "tempo do que o servidor espera. Nenhum estoque foi alterado: ele era o primeiro lote; o "
       "próximo recálculo termina o trabalho. Confira se "
       "algum programa (um ponto de venda, uma consulta) deixou uma transação aberta ou tabelas "
       "travadas (Lock wait timeout exceeded; try restarting transaction).\n",
       kAntes, true},
      {"no answer within the read time-out",
       "statements",
       [](Messages& m) {
         m.HoldItem(3);
         return m.Options(TestPort(), "read-timeout=1\n");
       },
       "tavrino: O recálculo parou na grade 3: o servidor 127.0.0.1, porta {porta}, parou de "
       "responder no banco \"{banco}\": nenhuma resposta em 1 s, o limite de espera "
       "(read-timeout). " +
           kSalvas +
           "o próximo recálculo termina o trabalho. Confira se o MySQL/MariaDB está travado ou "
           "sobrecarregado (Lost connection to server during query).\n",
       {"5.000", "16.000", "50.000"},
       true},
      {"no answer within the read time-out before anything is written", "set",
       [](Messages& m) {
         m.HoldTable("trocagrade");
         return m.Options(TestPort(), "read-timeout=1\n");
       },
       "tavrino: O recálculo parou antes de alterar qualquer estoque: o servidor 127.0.0.1, porta "
       "{porta}, parou de responder no banco \"{banco}\": nenhuma resposta em 1 s, o limite de "
       "espera (read-timeout). Nenhum estoque foi alterado; o próximo recálculo termina o "
       "trabalho. Confira se o MySQL/MariaDB está travado ou sobrecarregado (Lost connection to "
       "server during query).\n",
       kAntes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.admin().Exec("UPDATE " + Table("produtograde") + " SET qtestoque = IF(id = 2, 16, 50)");
    const std::string options = c.setUp(*this);
    const Resultado r = Start(options, c.engine).Espera();
    EXPECT_EQ(r.status, 2);
    const std::string expected = Preenche(
        c.message,
        {{"{banco}", db.Name()}, {"{porta}", std::to_string(TestPort())}, {"{pid}", kPid}});
    const std::string said = Message(r);
    const std::size_t any = expected.find("{texto}");
    if (any == std::string::npos) {
      EXPECT_EQ(said, expected);
    } else {
      EXPECT_EQ(said.substr(0, any), expected.substr(0, any)) << said;
      const std::string after = expected.substr(any + 7);
      EXPECT_TRUE(said.size() >= after.size() &&
                  said.compare(said.size() - after.size(), after.size(), after) == 0)
          << said;
    }
    EXPECT_EQ(db.Stocks(), c.stocks);
    holder.reset();
    // The next run, with the usual limits (a one-second read time-out is the failing run's own
    // case, and a loaded machine can take longer than that over a statement), finishes the job.
    if (c.nextRunFinishes) {
      const Resultado next = Start(Options(TestPort()), c.engine).Espera();
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(db.Stocks(), kRecalculados);
    }
  }
}

// An administrator kills the run's session while it waits for a row another program holds.
TEST_F(Messages, ASessionKilledMidRunIsALostConnection) {
  HoldItem(3);
  const std::string options = Options(TestPort());
  tavrino::testing::Programa run = Start(options, "statements");
  const std::string session = WaitingSession();
  ASSERT_FALSE(session.empty()) << "the run never waited for the held row";
  db.admin().Exec("KILL " + session);
  const Resultado r = run.Espera();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Message(r),
            Preenche("tavrino: O recálculo parou na grade 3: a conexão com o banco \"{banco}\" no "
                     "servidor 127.0.0.1, porta {porta}, caiu. " +
                         kSalvas +
                         "o próximo recálculo termina o trabalho. Confira se o MySQL/MariaDB está "
                         "no ar e a rede até ele (Lost connection to server during query).\n",
                     {{"{banco}", db.Name()}, {"{porta}", std::to_string(TestPort())}}));
  EXPECT_EQ(db.Stocks(), (std::vector<std::string>{"5.000", "16.000", "50.000"}));
  holder.reset();
  EXPECT_EQ(Start(options, "statements").Espera().status, 0);
  EXPECT_EQ(db.Stocks(), kRecalculados);
}

// The connection is cut right after the server has committed an item (a batch), before its
// answer arrives; the network stays dead. The item is not called failed: it may be saved, and it
// is. The error comes at once: the program does not open another connection only to close it.
TEST_F(Messages, ACommitWhoseAnswerWasLostMayBeSaved) {
  const struct {
    const char* engine;
    int commit;  // the commit cut: the third item's, or the only batch's (after the sweep's)
    std::string message;
  } cases[] = {
      {"statements", 3,
       "tavrino: O recálculo parou ao salvar a grade 3: a conexão com o banco \"{banco}\" no "
       "servidor 127.0.0.1, porta {porta}, caiu. A resposta do servidor se perdeu: o novo estoque "
       "dela pode ter sido salvo ou não. As grades antes dela estão salvas e as seguintes ficaram "
       "como estavam; o próximo recálculo termina o trabalho. Confira se o MySQL/MariaDB está no "
       "ar e a rede até ele (Lost connection to server during query).\n"},
      {"set", 2,
       "tavrino: O recálculo parou ao salvar o lote das grades 1 a 3: a conexão com o banco "
       "\"{banco}\" no servidor 127.0.0.1, porta {porta}, caiu. A resposta do servidor se perdeu: "
       "os novos estoques desse lote podem ter sido salvos ou não. As demais grades ficaram como "
       "estavam; o próximo recálculo termina o trabalho. "
       "Confira se o MySQL/MariaDB está no ar e a rede até ele (Lost connection to server during "
       "query).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    db.admin().Exec("UPDATE " + Table("produtograde") + " SET qtestoque = IF(id = 2, 16, 50)");
    tavrino::testing::CutProxy proxy(TestPort(), "COMMIT", c.commit);
    const std::string options = Options(proxy.Port());
    const Resultado r = Start(options, c.engine).Espera();
    EXPECT_TRUE(proxy.HasCut());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Message(r), Preenche(c.message, {{"{banco}", db.Name()},
                                               {"{porta}", std::to_string(proxy.Port())}}));
    EXPECT_EQ(db.Stocks(), kRecalculados);  // the commit went through
    EXPECT_EQ(proxy.Connections(), 1) << "a connection was opened after the cut";
    proxy.Pass();
  }
}

}  // namespace
}  // namespace tavrino::cli
