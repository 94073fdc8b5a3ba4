// The settings dialog against the private server: the fields as the program reads them, the test
// of what is typed with its finding for each failure, and the option file it writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/frm_configuracoes.h"
#include "recalc/esquema.h"
#include "store/option_files.h"
#include "temp_folder.h"
#include "test_server.h"
#include "trap_port.h"

namespace tavrino::app::testing {
namespace {

namespace fs = std::filesystem;
using tavrino::testing::Admin;
using tavrino::testing::ReadFile;
using tavrino::testing::TestDatabase;
using tavrino::testing::TestPort;

// Accounts belong to the whole server, not to one database, so the process id in their names keeps
// two runs of this program at the same time from creating or dropping each other's.
const std::string kPid = std::to_string(::getpid());
// Accounts of this test program on the private server.
const std::string kFull = "tvr_full_" + kPid;      // may read the store and update its stock
const std::string kRead = "tvr_read_" + kPid;      // may only read it
const std::string kColumn = "tvr_col_" + kPid;     // may update another column of produtograde
const std::string kNoPedido = "tvr_nped_" + kPid;  // may read every table but pedido
const std::string kPassword = "certa#1";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A store and a database missing one of its tables, the accounts, and a folder for option files.
class Settings : public ::testing::Test {
 protected:
  // GoogleTest runs this before each test, on a new fixture object. The order counts: rows,
  // renames and the grants on columns need the tables to exist, and the grants need the accounts.
  void SetUp() override {
    store.LoadSchema();
    // seq_1_to_3 is MariaDB's sequence table, which gives the rows 1, 2 and 3. Those are the "3
    // itens de grade" that the whole finding names in TestingSaysWhatItFoundOrWhatIsWrong.
    store.Load("INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 50 FROM seq_1_to_3");
    incomplete.LoadSchema();
    incomplete.Load("DROP TABLE pedidoitensgrade");
    // Stores whose tables the server names in lower case, all of them or one.
    lowerCase.LoadSchema();
    lowerCase.Load(
        "RENAME TABLE cadInventGrade TO cadinventgrade, cadInvetGradeItens TO cadinvetgradeitens, "
        "PedidoCanc TO pedidocanc");
    oneLowerCase.LoadSchema();
    // Only one table changes its spelling here, so the dialog cannot settle on one way of writing
    // names for the whole store: it has to find each table by itself.
    oneLowerCase.Load("RENAME TABLE PedidoCanc TO pedidocanc");
    Admin& admin = store.admin();
    const std::string db = "`" + store.Name() + "`";
    for (const std::string& user : {kFull, kRead, kColumn, kNoPedido}) {
      admin.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + kPassword + "'");
    }
    admin.Exec("GRANT SELECT ON " + db + ".* TO '" + kFull + "'@'%'");
    // The right to update is given for the single column the run writes. The dialog must therefore
    // accept a column's right and not ask for one on the whole table.
    admin.Exec("GRANT UPDATE (qtestoque) ON " + db + ".produtograde TO '" + kFull + "'@'%'");
    admin.Exec("GRANT SELECT ON " + db + ".* TO '" + kRead + "'@'%'");
    admin.Exec("GRANT SELECT ON " + db + ".* TO '" + kColumn + "'@'%'");
    // The same table but another column: a check content with some UPDATE right on produtograde
    // would wrongly let this account through.
    admin.Exec("GRANT UPDATE (codproduto) ON " + db + ".produtograde TO '" + kColumn + "'@'%'");
    // Granted table by table, because a SELECT on the whole database would take in pedido as well.
    for (const std::string table : recalc::TabelasLidas()) {
      if (table == "pedido") continue;
      admin.Exec("GRANT SELECT ON " + db + "." + table + " TO '" + kNoPedido + "'@'%'");
    }
  }
  // Dropping a database leaves accounts behind, and the next test would then fail to create the
  // same names again. IF EXISTS lets the cleanup pass when SetUp stopped before it had made them
  // all.
  void TearDown() override {
    for (const std::string& user : {kFull, kRead, kColumn, kNoPedido}) {
      store.admin().Exec("DROP USER IF EXISTS '" + user + "'@'%'");
    }
  }

  // An option file of the test's own with this text and mode.
  std::string File(const std::string& text, mode_t mode = 0600) {
    // The name is fixed, so a test has one such file at a time. The private default mode matters:
    // the dialog refuses to save a password into a file that others can read.
    return folder.Write("loja.cnf", text, mode);
  }

  // Only the file's path is given, so what the fields show at first comes from the option files
  // and not from the test. The dialog is shown because the tests type into it and check whether
  // saving or cancelling hides it.
  std::unique_ptr<TfrmConfiguracoes> Open(const std::string& file) {
    store::ConnectionOptions options;
    options.optionFile = file;
    auto dialog = std::make_unique<TfrmConfiguracoes>(options);
    dialog->show();
    return dialog;
  }

  // What the user types into a field, in place of what it held.
  static void Type(QLineEdit* field, const QString& text) {
    field->selectAll();
    // With the old text selected, the first key typed replaces it. An empty text has no key to
    // press, so Delete takes the selection away; otherwise the old value would stay in the field.
    if (text.isEmpty()) {
      QTest::keyClick(field, Qt::Key_Delete);
    } else {
      QTest::keyClicks(field, text);
    }
  }
  // Fills in the five connection fields and leaves the engine and the secure connection as they
  // are, so a test sets those itself. Port 0 stands for the private server's port.
  void TypeSettings(TfrmConfiguracoes& dialog, const std::string& user, const std::string& password,
                    const std::string& database, int port = 0) {
    Type(dialog.edtServidor, QStringLiteral("127.0.0.1"));
    dialog.edtPorta->setValue(port != 0 ? port : TestPort());
    Type(dialog.edtUsuario, Q(user));
    Type(dialog.edtSenha, Q(password));
    Type(dialog.edtBanco, Q(database));
  }

  // Presses "Testar conexão" and waits for the findings.
  static QString Findings(TfrmConfiguracoes& dialog) {
    // QSignalSpy::wait counts only signals sent after it begins. This helper therefore relies on
    // the dialog sending tested from the event loop, after click() has returned; a signal sent
    // inside click() would leave the wait to run its full 20 s.
    QSignalSpy tested(&dialog, &TfrmConfiguracoes::tested);
    dialog.btnTestar->click();
    EXPECT_TRUE(tested.wait(20'000)) << "no finding within 20 s";
    return dialog.lblResultado->text();
  }

  // Asked of the server itself, so that the expected first line fits whatever version the tests
  // run against.
  std::string Version() { return store.admin().Scalar("SELECT VERSION()"); }
  QString Connected() {
    return Q("Conectou ao servidor 127.0.0.1, porta " + std::to_string(TestPort()) + ": versão " +
             Version() + ".");
  }

  TestDatabase store{"settings"};
  TestDatabase incomplete{"settings_incomplete"};
  TestDatabase lowerCase{"settings_lower"};
  TestDatabase oneLowerCase{"settings_one_lower"};
  tavrino::testing::TempFolder folder{"settings"};
  // Refers into folder, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  const fs::path& dir = folder.Path();
};

TEST_F(Settings, TheFieldsShowTheSettingsAsTheProgramReadsThemButNotThePassword) {
  // The port stands only in [client] and the other keys only in [tavrino], so the fields come out
  // right only if the dialog reads both groups.
  const std::string file =
      File("[client]\nport=" + std::to_string(TestPort()) + "\n[tavrino]\nhost=127.0.0.1\nuser=" +
           kFull + "\npassword=" + kPassword + "\ndatabase=" + store.Name() + "\nengine=set\n");
  auto dialog = Open(file);
  EXPECT_EQ(dialog->windowTitle(), "Configurações do Tavrino");
  EXPECT_EQ(dialog->edtServidor->text(), "127.0.0.1");
  EXPECT_EQ(dialog->edtPorta->value(), TestPort());
  EXPECT_EQ(dialog->edtUsuario->text(), Q(kFull));
  EXPECT_EQ(dialog->edtBanco->text(), Q(store.Name()));
  // The item's data is the value of the engine key in the file, apart from the text the user sees.
  EXPECT_EQ(dialog->cbxMotor->currentData().toString(), "set");
  // Automatic (no engine key: the run picks by the store's tables), statements and set.
  EXPECT_EQ(dialog->cbxMotor->count(), 3);
  EXPECT_EQ(dialog->edtSenha->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->edtSenha->text(), "");
  EXPECT_EQ(dialog->edtSenha->placeholderText(), "guardada; digite para trocar");
  EXPECT_EQ(dialog->lblArquivo->text(), Q("Salva no grupo [tavrino] de " + file + "."));
  // findChildren goes down through nested widgets too, such as the line edit inside the port's
  // spin box, so the password is looked for in every text field of the dialog and, below, in every
  // label.
  for (const QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
    EXPECT_FALSE(field->text().contains(Q(kPassword)));
  }
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains(Q(kPassword)));
  }
  EXPECT_EQ(dialog->btnTestar->text(), "Testar conexão");
  EXPECT_EQ(dialog->btnSalvar->text(), "Salvar");
  EXPECT_EQ(dialog->btnCancelar->text(), "Cancelar");

  // An untouched password field tests with the stored password; a typed one with what is typed.
  EXPECT_TRUE(Findings(*dialog).endsWith(
      Q("O usuário \"" + kFull + "\" pode alterar o estoque (produtograde.qtestoque).")));
  // The stored password has just worked, so a refusal now can only come from the typed one taking
  // its place.
  Type(dialog->edtSenha, QStringLiteral("errada"));
  EXPECT_TRUE(Findings(*dialog).startsWith(Q(
      "Não foi possível conectar ao banco \"" + store.Name() + "\": o servidor 127.0.0.1, porta " +
      std::to_string(TestPort()) + ", recusou o login do usuário \"" + kFull + "\"")));
}

// One row of the table below: what is typed and what the findings must say. Connecting and the
// finding are checked apart, as a server can answer and the store still be unusable: with a table
// missing, connects is true and the last line is the complaint.
struct TestCase {
  const char* name;
  std::string user;
  std::string database;
  int port;             // 0: the private server's
  bool connects;        // the first line says the server answered
  std::string finding;  // the last line, or its beginning when it ends in "("
};

// All rows go through the same dialog, one after the other, so they also show that a finding does
// not carry anything over from the test before it.
TEST_F(Settings, TestingSaysWhatItFoundOrWhatIsWrong) {
  const std::string nowhere = "t_nowhere_" + kPid;
  const std::string table = "\"" + store.Name() + "\"";
  const std::string port = std::to_string(TestPort());
  // The rows follow the steps at which a test can stop: reaching the server, logging in, opening
  // the database, finding and reading the tables, and the right to update the stock.
  const TestCase cases[] = {
      {"a store the account may recalculate", kFull, store.Name(), 0, true,
       "O usuário \"" + kFull + "\" pode alterar o estoque (produtograde.qtestoque)."},
      {"a port where no server answers", kFull, store.Name(), 1, false,
       "Não foi possível conectar ao banco \"" + store.Name() +
           "\": o servidor não responde em 127.0.0.1, porta 1. Confira o servidor e a porta, e "
           "se o MySQL/MariaDB está no ar ("},
      {"a login the server refuses", "tvr_nobody_" + kPid, store.Name(), 0, false,
       "Não foi possível conectar ao banco \"" + store.Name() + "\": o servidor 127.0.0.1, porta " +
           port + ", recusou o login do usuário \"tvr_nobody_" + kPid +
           "\". Confira o usuário e a senha (Access denied for user 'tvr_nobody_" + kPid +
           "'@'127.0.0.1' (using password: YES))."},
      {"no such database", "root", nowhere, 0, false,
       "Não foi possível conectar ao banco \"" + nowhere +
           "\": ele não existe no servidor "
           "127.0.0.1, porta " +
           port + ". Confira o nome do banco (Unknown database '" + nowhere + "')."},
      {"a database the account may not use", kRead, "mysql", 0, false,
       "Não foi possível conectar ao banco \"mysql\": o usuário \"" + kRead +
           "\" não tem acesso a ele no servidor 127.0.0.1, porta " + port +
           ", ou ele não existe. Confira o nome do banco e as permissões do usuário (Access denied "
           "for user '" +
           kRead + "'@'%' to database 'mysql')."},
      {"a table missing", "root", incomplete.Name(), 0, true,
       "O banco \"" + incomplete.Name() + "\" não é de uma loja: falta a tabela pedidoitensgrade."},
      {"a table the account may not read", kNoPedido, store.Name(), 0, true,
       "O usuário \"" + kNoPedido + "\" não pode ler a tabela pedido do banco " + table +
           ": um administrador do servidor lhe dá esse direito com GRANT SELECT ON `" +
           store.Name() + "`.`pedido` TO '" + kNoPedido + "'@'%'."},
      {"a store whose tables are named in lower case", "root", lowerCase.Name(), 0, true,
       "O usuário \"root\" pode alterar o estoque (produtograde.qtestoque)."},
      {"a store with one table named in lower case", "root", oneLowerCase.Name(), 0, true,
       "O usuário \"root\" pode alterar o estoque (produtograde.qtestoque)."},
      {"no right to update", kRead, store.Name(), 0, true,
       "O usuário \"" + kRead +
           "\" não tem permissão para alterar o estoque (produtograde.qtestoque): os recálculos "
           "falhariam."},
      {"a right to update other columns only", kColumn, store.Name(), 0, true,
       "O usuário \"" + kColumn +
           "\" não tem permissão para alterar o estoque (produtograde.qtestoque): os recálculos "
           "falhariam."},
  };
  // The file's port differs from the private server's, so the rows that connect prove that the
  // typed values are tested and not the saved ones.
  auto dialog = Open(File("[tavrino]\nport=1\n"));
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The private server's root has no password. The empty text also clears the one that the row
    // before typed.
    TypeSettings(*dialog, c.user, c.user == "root" ? "" : kPassword, c.database, c.port);
    const QStringList lines = Findings(*dialog).split(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    // Compares two truth values, so it checks both ways: the greeting must be there when the
    // server let the account in, and must be missing when it did not. After a failed connection
    // the first line may also be the last.
    EXPECT_EQ(lines.first() == Connected(), c.connects) << lines.first().toStdString();
    const QString finding = Q(c.finding);
    // What follows an open bracket is the connection library's own wording, which can differ
    // between systems, so only the part before it is held to. A finding that ends in a full stop
    // must match whole.
    if (finding.endsWith(u'(')) {
      EXPECT_TRUE(lines.last().startsWith(finding)) << lines.last().toStdString();
    } else {
      EXPECT_EQ(lines.last(), finding);
    }
  }
  // What a store that works says, whole.
  TypeSettings(*dialog, kFull, kPassword, store.Name());
  // The rows above look at the first and last lines only. This checks all four in order, with the
  // two between them: the encryption, and the count of tables and items.
  EXPECT_EQ(Findings(*dialog),
            Connected() + Q("\nA conexão não é criptografada.\nO banco \"" + store.Name() +
                            "\" é de uma loja: tem as 11 tabelas que o recálculo "
                            "lê, com 3 itens de grade.\nO usuário \"" +
                            kFull +
                            "\" pode alterar o estoque "
                            "(produtograde.qtestoque)."));
}

// A server that takes the connection and never answers: the dialog says so after its time-out,
// and the window goes on answering meanwhile.
TEST_F(Settings, ASilentServerIsToldAfterTheTimeOutAndTheWindowKeepsAnswering) {
  const tavrino::testing::SilentPort silent;
  auto dialog = Open(File("[tavrino]\n"));
  // Set before the test is started and shorter to keep the wait brief. The "2 segundos" in the
  // message and the limits of 2000 and 4000 ms below follow from it.
  dialog->timeout = std::chrono::seconds(2);
  TypeSettings(*dialog, kFull, kPassword, store.Name(), silent.Port());
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  // This timer fires on the thread that runs the dialog. If the test of the connection held that
  // thread, the ticks would stop until it ended.
  ticker.start(50);
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(Findings(*dialog), Q("O servidor 127.0.0.1, porta " + std::to_string(silent.Port()) +
                                 ", não respondeu em 2 segundos."));
  EXPECT_GE(waited.elapsed(), 2000);
  // Twice the time-out: a second attempt with a full wait of its own would go over it.
  EXPECT_LT(waited.elapsed(), 4000);
  // Half of the 40 that 2000 ms at 50 ms each would give, which leaves room for a slow machine.
  EXPECT_GE(ticks, 20);  // the event loop went on: about 40 ticks in 2 s
}

// A secure connection (TLS), on the private server that takes only such connections: the test
// says that the server requires one, that the connection is encrypted, or that the certificate
// authority does not match; the keys are saved, shown again, and taken away.
TEST_F(Settings, ASecureConnectionIsOfferedTestedAndSaved) {
  TestDatabase seguro{"settings_tls", "tls"};
  // The tables are enough, with no rows: the findings here are about the connection and the right
  // to update.
  seguro.LoadSchema();
  const int porta = TestPort("tls");
  // Two authorities: the server's certificate checks out against the first and not against the
  // second.
  const std::string ca = tavrino::testing::TestTlsFolder() + "/ca.pem";
  const std::string outra = tavrino::testing::TestTlsFolder() + "/other-ca.pem";
  const std::string file = File("[tavrino]\nport=1\n");
  auto dialog = Open(file);
  EXPECT_EQ(dialog->chkSegura->text(), "Conexão segura (TLS)");
  EXPECT_FALSE(dialog->chkSegura->isChecked());
  EXPECT_FALSE(dialog->edtCertificado->isEnabled());
  TypeSettings(*dialog, "root", "", seguro.Name(), porta);
  const QString servidor = Q("O servidor 127.0.0.1, porta " + std::to_string(porta));
  // The server's own words are a plain refusal of the login, the same as for a wrong password. The
  // finding must still name the secure connection as the cause, or the user would look for the
  // fault in the account.
  EXPECT_EQ(Findings(*dialog),
            servidor + Q(", exige conexão segura (TLS): marque \"Conexão segura (TLS)\" nas "
                         "Configurações, ou escreva ssl=1 no grupo [tavrino] do arquivo de opções "
                         "(Access denied for user 'root'@'127.0.0.1' (using password: NO))."));

  // Has to come before the certificate is typed, because the field is disabled until then and a
  // disabled widget takes no keys.
  dialog->chkSegura->setChecked(true);
  EXPECT_TRUE(dialog->edtCertificado->isEnabled());
  // The file has no ssl-ca yet, so the typed authority is used at once. Once one is saved, the
  // same step gives another finding, further down.
  Type(dialog->edtCertificado, Q(outra));
  QStringList lines = Findings(*dialog).split(u'\n');
  EXPECT_TRUE(lines.last().startsWith(Q("Não foi possível conectar ao banco \"" + seguro.Name() +
                                        "\": a conexão segura (TLS) com o servidor 127.0.0.1, "
                                        "porta " +
                                        std::to_string(porta) +
                                        ", falhou. Confira o certificado da autoridade (ssl-ca) e "
                                        "o nome do servidor (TLS/SSL error: ")))
      << lines.last().toStdString();
  Type(dialog->edtCertificado, Q(ca));
  lines = Findings(*dialog).split(u'\n');
  // Stops the test here if the count is wrong, since the next check reads the second line by its
  // index.
  ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
  // The protocol's last digit is left open, so that both TLSv1.2 and TLSv1.3 pass.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("A conexão é criptografada (TLSv1.")))
      << lines[1].toStdString();
  EXPECT_EQ(lines.last(),
            QStringLiteral("O usuário \"root\" pode alterar o estoque (produtograde.qtestoque)."));

  dialog->btnSalvar->click();
  // The port is changed where it stood and the new keys follow it. No password was typed and the
  // engine was left automatic, so neither key is written.
  EXPECT_EQ(ReadFile(file), "[tavrino]\nport=" + std::to_string(porta) +
                                "\nhost=127.0.0.1\nuser=root\ndatabase=" + seguro.Name() +
                                "\nssl=1\nssl-ca=" + ca + "\n");
  // Shown as saved; another authority typed over the saved one is tested once saved.
  dialog = Open(file);
  // A new dialog on the same file: what it shows was read back from the disk and not kept from the
  // fields typed before.
  EXPECT_TRUE(dialog->chkSegura->isChecked());
  EXPECT_EQ(dialog->edtCertificado->text(), Q(ca));
  EXPECT_TRUE(Findings(*dialog).endsWith(QStringLiteral("(produtograde.qtestoque).")));
  Type(dialog->edtCertificado, Q(outra));
  // The dialog gives this as its only finding, as a test now would use the saved authority and
  // report on a certificate other than the one in the field.
  EXPECT_EQ(Findings(*dialog),
            Q("O certificado da autoridade escolhido (" + outra +
              ") só vale depois de salvo: até lá a biblioteca de conexão lê ssl-ca=" + ca +
              " (grupo [tavrino] de " + file + "). Salve e teste de novo."));

  // Without a secure connection, no key of one stays.
  dialog->chkSegura->setChecked(false);
  // The field still holds the other authority. With the box cleared it must not be written, and
  // the saved ssl and ssl-ca lines must both go.
  dialog->btnSalvar->click();
  EXPECT_EQ(ReadFile(file), "[tavrino]\nport=" + std::to_string(porta) +
                                "\nhost=127.0.0.1\nuser=root\ndatabase=" + seguro.Name() +
                                "\n");
}

TEST_F(Settings, SavingWritesTheGroupAndKeepsTheRestOfTheFileAndItsMode) {
  // The other groups hold the same keys (user, host, password), so a save that changed the wrong
  // group would show. The comments, the blank lines and read-timeout, for which TypeSettings fills
  // no field, must come through untouched.
  const std::string before =
      "# Configurações da loja\n[client]\nuser=ana   # comentário\n\n[outra]\nhost=10.0.0.9\n"
      "password=\"da outra\"\n\n[tavrino]\nhost=127.0.0.1\nread-timeout=30\nport=1\n";
  const std::string file = File(before);
  auto dialog = Open(file);
  QSignalSpy saved(dialog.get(), &TfrmConfiguracoes::saved);
  // The password has a space and a hash sign. In an option file an unquoted hash starts a comment,
  // so the value is only kept whole if it is written in quotes.
  TypeSettings(*dialog, kFull, "nova senha#2", store.Name());
  dialog->cbxMotor->setCurrentIndex(2);
  dialog->btnSalvar->click();

  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->isVisible());
  // Inside [tavrino], host and read-timeout stay, port goes from 1 to the typed value on its own
  // line, and the keys that were missing go at the end. The user in [client] stays ana, although
  // the one in [tavrino] is now another.
  EXPECT_EQ(ReadFile(file),
            "# Configurações da loja\n[client]\nuser=ana   # comentário\n\n"
            "[outra]\nhost=10.0.0.9\npassword=\"da outra\"\n\n[tavrino]\n"
            "host=127.0.0.1\nread-timeout=30\nport=" +
                std::to_string(TestPort()) + "\nuser=" + kFull + "\ndatabase=" + store.Name() +
                "\nengine=set\npassword=\"nova senha#2\"\n");
  EXPECT_EQ(tavrino::testing::FileMode(file), 0600u);
  // Read back the way the program does it, which shows that the quotes come off again and the
  // password is the one typed.
  const store::OptionGroup group = store::OptionGroup::Read({"tavrino", file});
  EXPECT_EQ(group.Get("password"), "nova senha#2");
  EXPECT_EQ(group.Get("read-timeout"), "30");
}

// Without a named option file the dialog writes the user's own, which it makes private.
TEST_F(Settings, TheUsersOwnFileIsMadePrivate) {
  const std::string home = (dir / "home").string();
  fs::create_directory(home);
  // Copied into a string before HOME is changed, because the pointer from getenv may not outlive
  // the setenv.
  const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  auto dialog = std::make_unique<TfrmConfiguracoes>(store::ConnectionOptions{});
  // Put back as soon as the dialog is built, so the rest of the program keeps its own home. The
  // checks below thus rely on the dialog settling its file's path in the constructor.
  setenv("HOME", oldHome.c_str(), 1);
  EXPECT_EQ(dialog->File(), home + "/.my.cnf");
  TypeSettings(*dialog, kFull, kPassword, store.Name());
  // The first start leaves the engine to each run (no engine key).
  EXPECT_EQ(dialog->cbxMotor->currentData().toString(), "");
  dialog->btnSalvar->click();
  // The folder was empty, so the file is made by this save and holds nothing but the one group.
  // The password goes into it, which is why the mode checked next must be private from the start.
  EXPECT_EQ(ReadFile(home + "/.my.cnf"),
            "[tavrino]\nhost=127.0.0.1\nport=" + std::to_string(TestPort()) + "\nuser=" + kFull +
                "\ndatabase=" + store.Name() + "\npassword=\"certa#1\"\n");
  EXPECT_EQ(tavrino::testing::FileMode(home + "/.my.cnf"), 0600u);
}

TEST_F(Settings, AFileOthersCanReadIsRefusedAPasswordAndLeftAsItWas) {
  const std::string before = "[tavrino]\nhost=127.0.0.1\nuser=ana\n";
  // Mode 0644 lets the group and all others read the file, which is the sole reason for the
  // refusal: the rest of it is in order.
  const std::string file = File(before, 0644);
  auto dialog = Open(file);
  QSignalSpy saved(dialog.get(), &TfrmConfiguracoes::saved);
  Type(dialog->edtSenha, QStringLiteral("segredo"));
  dialog->btnSalvar->click();

  // The message names the file and the command to run, and the dialog stays open below, so the
  // user can change the mode and save again without typing everything anew.
  EXPECT_EQ(dialog->lblResultado->text(),
            Q("O arquivo " + file +
              " pode ser lido por outros usuários, e a senha ficaria nele. Torne-o privado "
              "(chmod 600 " +
              file + ") e salve de novo."));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(saved.count(), 0);
  // The save is refused as a whole: the other keys are not written either, and the mode is left
  // for the user to change.
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(tavrino::testing::FileMode(file), 0644u);
}

// The engine offered as automatic (no engine key: each run picks by the store's tables), and
// saving it takes a configured engine out of the group.
TEST_F(Settings, AutomaticEngineLeavesNoEngineKey) {
  const std::string file = File("[tavrino]\nhost=127.0.0.1\nengine=statements\n");
  auto dialog = Open(file);
  EXPECT_EQ(dialog->cbxMotor->currentData().toString(), "statements");
  TypeSettings(*dialog, kFull, kPassword, store.Name());
  // Index 0 is the automatic choice, whose data is the empty text. Saving it must remove the key,
  // not write one with an empty value.
  dialog->cbxMotor->setCurrentIndex(0);
  EXPECT_EQ(dialog->cbxMotor->currentData().toString(), "");
  EXPECT_EQ(dialog->cbxMotor->currentText(),
            "automático — set onde alguma tabela não aceita transações");
  dialog->btnSalvar->click();
  EXPECT_EQ(store::OptionGroup::Read({"tavrino", file}).Get("engine"), std::nullopt);
  // Looks at the raw text too, so that a leftover such as an engine line turned into a comment
  // would be caught, which the reader above would pass over.
  EXPECT_EQ(ReadFile(file).find("engine"), std::string::npos) << ReadFile(file);
}

TEST_F(Settings, CancelChangesNothing) {
  const std::string before = "[tavrino]\nhost=127.0.0.1\nuser=ana\n";
  const std::string file = File(before);
  auto dialog = Open(file);
  QSignalSpy saved(dialog.get(), &TfrmConfiguracoes::saved);
  // The fields must differ from the file before cancelling, or an unchanged file would prove
  // nothing.
  TypeSettings(*dialog, kFull, kPassword, store.Name());
  dialog->btnCancelar->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(ReadFile(file), before);
}

}  // namespace
}  // namespace tavrino::app::testing
