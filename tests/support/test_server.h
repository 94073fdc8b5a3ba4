#pragma once

// Access to the private MariaDB server that the test command starts (scripts/test.sh):
// TAVRINO_TEST_PORT names its loopback port (TAVRINO_TEST_PORT_MYSQL and TAVRINO_TEST_PORT_LIMITS
// the others', chosen by TAVRINO_TEST_SERVIDOR); root has no password there.

#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"

namespace tavrino::testing {

// The private servers (TAVRINO_TEST_SERVIDOR names the one a test program uses): "" the first,
// "mysql" the one set up as a store's MySQL server, "limits" the one with an administrator's
// limits, "tls" the one that requires TLS (its certificates in TestTlsFolder()).

// A plain admin session on the private server, for fixtures and for reading the general log.
class Admin {
 public:
  // servidor: one of the private servers; none: the test program's.
  explicit Admin(const std::optional<std::string>& servidor = std::nullopt);
  ~Admin();
  Admin(const Admin&) = delete;
  Admin& operator=(const Admin&) = delete;

  void Exec(const std::string& sql);
  // Several statements separated by ';' (a fixture script).
  void ExecScript(const std::string& sql);
  // The first column of the first row; "NULL" for NULL; "" for no row.
  std::string Scalar(const std::string& sql);
  // Every row, each as its columns' texts ("NULL" for NULL).
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

 private:
  MYSQL* mysql_;
};

int TestPort(const std::optional<std::string>& servidor = std::nullopt);
// The folder of the TLS server's certificates: ca.pem (the authority that signed the server's),
// other-ca.pem (one that signed nothing of it).
std::string TestTlsFolder();

// What every session of the program sends first, before any statement of its own (on MariaDB).
inline const std::vector<std::string> kInicioDaSessao = {
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES', SESSION autocommit = 1, "
    "SESSION sql_select_limit = 18446744073709551615, SESSION sql_safe_updates = 0, "
    "SESSION max_join_size = 18446744073709551615, SESSION sql_big_selects = 1, "
    "SESSION lock_wait_timeout = 50, SESSION innodb_lock_wait_timeout = 50, "
    "SESSION wait_timeout = 28800, SESSION max_statement_time = 0",
    "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
};

// kInicioDaSessao followed by these statements.
std::vector<std::string> DepoisDoInicio(std::vector<std::string> statements);

// A whole file's text; raises when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes text to the file name in the temporary folder ($TMPDIR, or /tmp); returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);
// This test program's process id, to keep its names apart from another's.
int ProcessId();

// The single value of a query whose column is called x, read through a store connection.
std::string ScalarVia(store::Connection& connection, const std::string& sql);

// A fresh database of its own for one test, dropped at the end. Options() point a store
// connection at it through an option file of its own ([tavrino] group).
class TestDatabase {
 public:
  // name: a short label; the database is called t_<label>_<pid>_<counter>. servidor: as Admin's.
  explicit TestDatabase(const std::string& label,
                        const std::optional<std::string>& servidor = std::nullopt);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& Name() const { return name_; }
  Admin& admin() { return admin_; }
  // Runs a fixture script inside this database.
  void Load(const std::string& script);
  // Creates the store's tables (sql/schema.sql).
  void LoadSchema();
  // produtograde's stocks, by id.
  std::vector<std::string> Stocks();
  store::ConnectionOptions Options() const;
  // Option file written for this database; extra lines can be given (e.g. "password=x"). It is
  // removed with the database.
  std::string WriteOptionFile(const std::string& extraLines = {}) const;

  // Statements the server received from a connection (general log), oldest first. Only
  // "Query" entries; administrative commands are left out.
  std::vector<std::string> Statements(unsigned long threadId);

 private:
  Admin admin_;
  int port_;
  std::string name_;
  std::string optionFile_;
  mutable std::vector<std::string> files_;
};

}  // namespace tavrino::testing
