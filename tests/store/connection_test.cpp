#include "store/connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "store/query.h"
#include "store/store_error.h"
#include "test_server.h"

namespace tavrino::store {
namespace {

using testing::ScalarVia;
using testing::TestDatabase;

TEST(ConnectionSettingsTest, OptionGroupNamesServerUserAndDatabase) {
  TestDatabase db("settings");
  db.admin().Exec("CREATE USER IF NOT EXISTS 'tavrino_clerk'@'127.0.0.1' IDENTIFIED BY 's3cr3t!'");
  db.admin().Exec("GRANT ALL ON `" + db.Name() + "`.* TO 'tavrino_clerk'@'127.0.0.1'");

  const std::string file = testing::WriteTempFile(
      db.Name() + "_clerk.cnf",
      "[client]\nuser=nobody_at_all\n[tavrino]\nhost=127.0.0.1\nport=" +
          std::to_string(testing::TestPort()) +
          "\nuser=tavrino_clerk\npassword=s3cr3t!\ndatabase=" + db.Name() + "\n");
  Connection connection(ConnectionOptions{"tavrino", file});
  EXPECT_EQ(ScalarVia(connection, "select concat(current_user(), ' ', database()) as x"),
            "tavrino_clerk@127.0.0.1 " + db.Name());
  // forced over TCP, never the local socket
  EXPECT_EQ(ScalarVia(connection,
                      "select host as x from information_schema.processlist "
                      "where id = connection_id()")
                .rfind("127.0.0.1:", 0),
            0u);
  std::remove(file.c_str());
}

TEST(ConnectionSettingsTest, AbsentKeysFallBackToRootAndLumiera) {
  TestDatabase db("defaults");
  db.admin().Exec("CREATE DATABASE IF NOT EXISTS lumiera");
  // only the port is named: host 127.0.0.1, user root, no password, database lumiera
  const std::string file =
      testing::WriteTempFile(db.Name() + "_port_only.cnf",
                             "[tavrino]\nport=" + std::to_string(testing::TestPort()) + "\n");
  Connection connection(ConnectionOptions{"tavrino", file});
  EXPECT_EQ(ScalarVia(connection, "select concat(user(), ' ', database()) as x"),
            "root@127.0.0.1 lumiera");
  std::remove(file.c_str());
}

TEST(ConnectionSettingsTest, WrongPasswordFailsWithoutShowingIt) {
  TestDatabase db("password");
  db.admin().Exec("CREATE USER IF NOT EXISTS 'tavrino_pw'@'127.0.0.1' IDENTIFIED BY 'right'");
  const std::string file = testing::WriteTempFile(
      db.Name() + "_pw.cnf",
      "[tavrino]\nhost=127.0.0.1\nport=" + std::to_string(testing::TestPort()) +
          "\nuser=tavrino_pw\npassword=Wr0ngPassw0rd\n");
  Connection connection(ConnectionOptions{"tavrino", file});
  Query query(connection);
  query.SQL().Add("select 1 as x");
  try {
    query.Open();
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.errorNumber(), 1045u);
    EXPECT_EQ(std::string(error.what()).find("Wr0ngPassw0rd"), std::string::npos);
  }
  EXPECT_FALSE(connection.Connected());
  std::remove(file.c_str());
}

TEST(ConnectionSettingsTest, AMalformedTimeoutIsRefusedByName) {
  const std::string file = testing::WriteTempFile(
      "timeout-" + std::to_string(testing::ProcessId()) + ".cnf",
      "[tavrino]\nport=" + std::to_string(testing::TestPort()) + "\nread_timeout=soon\n");
  Connection connection(ConnectionOptions{"tavrino", file});
  try {
    ScalarVia(connection, "select 1 as x");
    ADD_FAILURE() << "connected with read-timeout=soon";
  } catch (const StoreError& error) {
    EXPECT_STREQ(error.what(),
                 "Opção read-timeout=soon do grupo [tavrino]: não é um número de segundos entre 1 "
                 "e 86400");
  }
  std::remove(file.c_str());
}

}  // namespace
}  // namespace tavrino::store
