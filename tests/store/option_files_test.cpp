// Which option files a connection reads. This program runs with a $MYSQL_HOME/my.cnf that names
// the private test server and can switch to a user folder whose own option file (~/.my.cnf,
// %APPDATA%\Tavrino\my.ini) names a trap port, as an administrator's own settings would name the
// real store.

#include "store/option_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "environment.h"
#include "store/connection.h"
#include "store/query.h"
#include "store/store_error.h"
#include "test_server.h"
#include "trap_port.h"

namespace tavrino::store {
namespace {

namespace fs = std::filesystem;
using testing::ScalarVia;
using testing::TestDatabase;
using testing::TrapPort;

TrapPort* trap = nullptr;
fs::path emptyHome;
fs::path adminHome;  // its .my.cnf names the trap port

class OptionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    db.admin().Exec("CREATE DATABASE IF NOT EXISTS lumiera");
    trapped = trap->Connections();
  }
  // Connections the trap received during the test.
  int Trapped() const { return trap->Connections() - trapped; }

  TestDatabase db{"optionfiles"};
  int trapped = 0;
};

TEST_F(OptionFiles, StandardFilesAreReadWhenNoFileIsNamed) {
  testing::SetUserHome(emptyHome);
  Connection connection;
  EXPECT_EQ(ScalarVia(connection, "select concat(@@port, ' ', database()) as x"),
            std::to_string(testing::TestPort()) + " lumiera");
  EXPECT_EQ(Trapped(), 0);
}

// Why a file must be named: the user's own file is read after $MYSQL_HOME/my.cnf and wins.
TEST_F(OptionFiles, AUsersOwnSettingsWinOverTheStandardFilesBeforeIt) {
  testing::SetUserHome(adminHome);
  Connection connection;
  EXPECT_THROW(ScalarVia(connection, "select 1 as x"), StoreError);
  EXPECT_EQ(Trapped(), 1);
}

TEST_F(OptionFiles, ANamedFileIsTheOnlyOneRead) {
  testing::SetUserHome(adminHome);
  Connection connection(db.Options());
  EXPECT_EQ(ScalarVia(connection, "select database() as x"), db.Name());
  EXPECT_EQ(Trapped(), 0);
}

TEST_F(OptionFiles, ANamedFileThatCannotBeReadIsAnErrorNotAFallBack) {
  testing::SetUserHome(adminHome);
  const std::string missing = (emptyHome / "missing.cnf").string();
  Connection connection(ConnectionOptions{"tavrino", missing});
  try {
    ScalarVia(connection, "select 1 as x");
    ADD_FAILURE() << "connected without its option file";
  } catch (const StoreError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Arquivo de opções \"" + missing +
                  "\" não pode ser lido: o arquivo ou a pasta não existe. Confira o caminho (No "
                  "such file or directory)");
  }
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(Trapped(), 0);
}

// What the settings dialog shows: the settings as a connection finds them, [client] groups
// included, a later line winning; and whether any file names the option group.
TEST_F(OptionFiles, TheSettingsShownAreThoseAConnectionUses) {
  testing::SetUserHome(adminHome);
  ConnectionSettings settings = ReadConnectionSettings({});
  EXPECT_EQ(settings.host, "127.0.0.1");
  EXPECT_EQ(settings.port, static_cast<unsigned>(trap->Port()));
  EXPECT_EQ(settings.user, "loja");
  EXPECT_EQ(settings.password, "segredo");
  EXPECT_EQ(settings.database, "lumiera");
  EXPECT_TRUE(OptionGroup::Read({}).Named());

  testing::SetUserHome(emptyHome);
  settings = ReadConnectionSettings({});
  EXPECT_EQ(settings.port, static_cast<unsigned>(testing::TestPort()));
  EXPECT_EQ(settings.user, "root");
  EXPECT_EQ(settings.password, std::nullopt);

  const std::string file = db.WriteOptionFile();
  std::ofstream(file) << "[client]\nport=5\nuser=ana\n[tavrino]\nport=7\n[client]\nport=8\n"
                         "[client-mariadb]\ndatabase='loja\\s1'\n";
  settings = ReadConnectionSettings({"tavrino", file});
  EXPECT_EQ(settings.port, 8u);
  EXPECT_EQ(settings.user, "ana");
  EXPECT_EQ(settings.database, "loja 1");
  EXPECT_TRUE(OptionGroup::Read({"tavrino", file}).Named());
  EXPECT_EQ(OptionGroup::Read({"tavrino", file}).Get("user"), std::nullopt);

  std::ofstream(file) << "[client]\nport=5\n# [tavrino]\n[tavrino2]\n";
  EXPECT_FALSE(OptionGroup::Read({"tavrino", file}).Named());
  EXPECT_EQ(ReadConnectionSettings({"tavrino", file}).port, 5u);
  EXPECT_EQ(Trapped(), 0);
}

// The keys of a secure connection (TLS) in the user's own file reach the connection: on Windows,
// where the client library does not read that file, the program passes them itself. Each case:
// the keys, and the connection's TLS version ("": any).
void ConnectsSecurely(const std::vector<std::pair<std::string, std::string>>& casos) {
  const fs::path home = emptyHome.parent_path() / "tls-home";
  const fs::path own = testing::UserOptionFileIn(home);
  fs::create_directories(own.parent_path());
  testing::SetUserHome(home);
  for (const auto& [linhas, esperada] : casos) {
    SCOPED_TRACE(linhas);
    std::ofstream(own) << "[tavrino]\nhost=127.0.0.1\nport=" << testing::TestPort("tls")
                       << "\nuser=root\ndatabase=mysql\n"
                       << linhas;
    Connection connection;
    const std::string versao =
        ScalarVia(connection,
                  "SELECT VARIABLE_VALUE AS x FROM information_schema.SESSION_STATUS "
                  "WHERE VARIABLE_NAME = 'Ssl_version'");
    if (esperada.empty()) {
      EXPECT_NE(versao, "");
    } else {
      EXPECT_EQ(versao, esperada);
    }
  }
}

TEST_F(OptionFiles, TheSecureConnectionKeysOfTheUsersOwnFileTakeEffect) {
  ConnectsSecurely({{"ssl=1\n", ""}, {"ssl=1\ntls-version=TLSv1.2\n", "TLSv1.2"}});
  EXPECT_EQ(Trapped(), 0);
}

// The server's certificate checked against the authority the user's own file names.
TEST_F(OptionFiles, TheCertificateAuthorityOfTheUsersOwnFileTakesEffect) {
  const std::string ca = testing::TestTlsFolder() + "/ca.pem";
  ConnectsSecurely(
      {{"ssl-ca=" + ca + "\n", ""},
       {"ssl-ca=" + ca + "\nssl-verify-server-cert=1\ntls-version=TLSv1.2\n", "TLSv1.2"}});
  EXPECT_EQ(Trapped(), 0);
}

// Set up before the first connection: the client library takes $MYSQL_HOME once, at its first use.
// An environment, so that listing the tests needs no server.
class Homes : public ::testing::Environment {
 public:
  void SetUp() override {
    using namespace tavrino::store;
    const char* tmp = std::getenv("TMPDIR");
    base_ = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
            ("option-files-" + std::to_string(tavrino::testing::ProcessId()));
    const fs::path mysqlHome = base_ / "mysql-home";
    emptyHome = base_ / "empty-home";
    adminHome = base_ / "admin-home";
    for (const fs::path& dir : {mysqlHome, emptyHome, adminHome}) fs::create_directories(dir);
    trap_ = std::make_unique<tavrino::testing::TrapPort>();
    trap = trap_.get();
    std::ofstream(mysqlHome / "my.cnf")
        << "[tavrino]\nhost=127.0.0.1\nport=" << tavrino::testing::TestPort() << "\nuser=root\n";
    const fs::path own = tavrino::testing::UserOptionFileIn(adminHome);
    fs::create_directories(own.parent_path());
    std::ofstream(own) << "[client]\nhost=127.0.0.1\nport=" << trap->Port()
                       << "\n[tavrino]\nhost=127.0.0.1\nport=" << trap->Port()
                       << "\nuser=loja\npassword=segredo\ndatabase=lumiera\n";
    tavrino::testing::SetEnvironment("MYSQL_HOME", mysqlHome.string());
  }
  void TearDown() override {
    trap_.reset();
    fs::remove_all(base_);
  }

 private:
  fs::path base_;
  std::unique_ptr<tavrino::testing::TrapPort> trap_;
};

}  // namespace
}  // namespace tavrino::store

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tavrino::store::Homes);
  return RUN_ALL_TESTS();
}
