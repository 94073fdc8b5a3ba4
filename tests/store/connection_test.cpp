/*
 * Checks which server, account, database and session a Connection ends up with, given an option
 * file or typed settings. The tests write an option file, build a Connection from it and run a
 * query through it. Building the Connection reports no error: login and the reading of bad values
 * show up at the first query, so the try blocks wrap the query and not the constructor. The admin
 * connection of TestDatabase makes the accounts that the connections under test log in with, so it
 * must run before the first query.
 */
#include "store/connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "store/query.h"
#include "store/store_error.h"
#include "test_server.h"
#include "trap_port.h"

namespace tavrino::store {
namespace {

using testing::ScalarVia;
using testing::TestDatabase;

TEST(ConnectionSettingsTest, OptionGroupNamesServerUserAndDatabase) {
  TestDatabase db("settings");
  db.admin().Exec("CREATE USER IF NOT EXISTS 'tavrino_clerk'@'127.0.0.1' IDENTIFIED BY 's3cr3t!'");
  db.admin().Exec("GRANT ALL ON `" + db.Name() + "`.* TO 'tavrino_clerk'@'127.0.0.1'");

  // The [client] group comes first with a user that must lose: the login works as tavrino_clerk
  // only if the later line in [tavrino] wins.
  const std::string file = testing::WriteTempFile(
      db.Name() + "_clerk.cnf",
      "[client]\nuser=nobody_at_all\n[tavrino]\nhost=127.0.0.1\nport=" +
          std::to_string(testing::TestPort()) +
          "\nuser=tavrino_clerk\npassword=s3cr3t!\ndatabase=" + db.Name() + "\n");
  Connection connection(ConnectionOptions{"tavrino", file});
  // current_user() is the account the server matched, so it proves the login itself. The check
  // after it uses rfind with position 0, which can match at the start only: a TCP session shows
  // its host as address and port, a socket session as localhost.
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

// A server may start its sessions with other modes and limits (its global settings; here the option
// file's init-command, which the client library sends first): the program's session sets its own,
// on every connection it opens.
TEST(ConnectionSettingsTest, EverySessionHasTheProgramsOwnSettings) {
  TestDatabase db("session");
  // Each value here differs from the one expected below, so a setting the program failed to set
  // would show. For example, autocommit=0 must end as ON and wait_timeout=2 as 28800.
  const std::string servidor =
      "SET SESSION sql_mode='ANSI,NO_ZERO_IN_DATE,NO_BACKSLASH_ESCAPES', autocommit=0, "
      "sql_select_limit=1, tx_isolation='READ-COMMITTED', sql_safe_updates=1, max_join_size=1, "
      "max_statement_time=0.5, lock_wait_timeout=1, innodb_lock_wait_timeout=1, wait_timeout=2";
  Connection connection(
      ConnectionOptions{"tavrino", db.WriteOptionFile("init-command=" + servidor + "\n")});
  // One string holds the whole session state, so a single comparison covers it. In the expected
  // text 18446744073709551615 is 2^64-1, the largest unsigned 64-bit value, which means no limit
  // on rows or join size, and 0.000000 means no statement time limit.
  const std::string settings =
      "select concat_ws(' ', @@session.sql_mode, @@autocommit, @@tx_isolation, "
      "@@sql_select_limit, @@sql_safe_updates, @@max_join_size, @@sql_big_selects, "
      "@@max_statement_time, @@lock_wait_timeout, @@innodb_lock_wait_timeout, @@wait_timeout) as x";
  // The second round runs after Close(), so its query opens a new session in which the
  // init-command has set the unwanted values again. Settings applied to the first session alone
  // would fail there.
  for (int connexion = 0; connexion < 2; ++connexion) {
    EXPECT_EQ(
        ScalarVia(connection, settings),
        "STRICT_ALL_TABLES ON REPEATABLE-READ 18446744073709551615 OFF 18446744073709551615 ON "
        "0.000000 50 50 28800");
    // The order matters: the init-command runs first, the program's own statements override it,
    // and the query follows. As the lists must be equal, an additional statement fails the test
    // too.
    std::vector<std::string> expected = {servidor};
    expected.insert(expected.end(), testing::kInicioDaSessao.begin(),
                    testing::kInicioDaSessao.end());
    expected.push_back(settings);
    EXPECT_EQ(db.Statements(connection.ThreadId()), expected);
    connection.Close();
  }
}

TEST(ConnectionSettingsTest, AbsentKeysFallBackToRootAndLumiera) {
  TestDatabase db("defaults");
  // The fallback database has to exist, or the login that names it would fail.
  db.admin().Exec("CREATE DATABASE IF NOT EXISTS lumiera");
  // only the port is named: host 127.0.0.1, user root, no password, database lumiera
  const std::string file =
      testing::WriteTempFile(db.Name() + "_port_only.cnf",
                             "[tavrino]\nport=" + std::to_string(testing::TestPort()) + "\n");
  // user() returns the name the client gave, while current_user() returns the account matched. The
  // default user name is what counts here, however the server defines its root account.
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
  // No login happens yet; the wrong password is first sent by query.Open() below.
  Connection connection(ConnectionOptions{"tavrino", file});
  Query query(connection);
  query.SQL().Add("select 1 as x");
  try {
    query.Open();
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const StoreError& error) {
    // 1045 is the server's "access denied" error, so the failure comes from the login and not from
    // an unreachable server.
    EXPECT_EQ(error.errorNumber(), 1045u);
    EXPECT_EQ(std::string(error.what()).find("Wr0ngPassw0rd"), std::string::npos);
  }
  // A failed login must leave the connection closed, not half open.
  EXPECT_FALSE(connection.Connected());
  std::remove(file.c_str());
}

// The settings dialog's test: what is typed wins over the option file, and a password left
// untouched is the one the file holds.
TEST(ConnectionSettingsTest, TypedSettingsWinAndAnUntypedPasswordIsTheStoredOne) {
  TestDatabase db("typed");
  db.admin().Exec("CREATE USER IF NOT EXISTS 'tavrino_typed'@'%' IDENTIFIED BY 'guardada'");
  db.admin().Exec("GRANT SELECT ON `" + db.Name() + "`.* TO 'tavrino_typed'@'%'");
  // Host, port, user and database are all wrong in the file and its password is right. The login
  // below therefore works only if the four typed values win and the password still comes from the
  // file.
  const std::string file =
      testing::WriteTempFile(db.Name() + "_typed.cnf",
                             "[client]\nuser=nobody_at_all\n[tavrino]\nhost=127.0.0.2\n"
                             "port=1\nuser=someone\npassword=guardada\ndatabase=mysql\n");
  ConnectionOptions options{"tavrino", file};
  // The nullopt is the password nobody typed, which sends the connection to the file for it.
  options.settings = ConnectionSettings{"127.0.0.1",
                                        static_cast<unsigned>(testing::TestPort()),
                                        "tavrino_typed",
                                        std::nullopt,
                                        db.Name(),
                                        false,
                                        ""};
  Connection stored(options);
  EXPECT_EQ(ScalarVia(stored, "select concat(current_user(), ' ', database()) as x"),
            "tavrino_typed@% " + db.Name());

  // Now the typed password is wrong while the file still holds the right one. If the file's
  // password were used, the login would succeed and reach ADD_FAILURE.
  options.settings->password = "outra";
  Connection typed(options);
  try {
    ScalarVia(typed, "select 1 as x");
    ADD_FAILURE() << "logged in with the typed wrong password";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.errorNumber(), 1045u);
  }
  // CREATE USER IF NOT EXISTS keeps an account that is already there, with its old password, so
  // the account is dropped for the next run.
  db.admin().Exec("DROP USER 'tavrino_typed'@'%'");
  std::remove(file.c_str());
}

TEST(ConnectionSettingsTest, AMalformedTimeoutIsRefusedByName) {
  // The key is written with '_' here, but the message expected below names it with '-'. The
  // process id keeps the file name apart from that of a run in parallel.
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
