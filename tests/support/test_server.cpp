/*
 * Connects tests to a server whose port comes from the environment. Admin is a raw client session
 * that runs fixtures and reads rows back; TestDatabase uses one to create a uniquely named
 * database, fill it and drop it. Code under test reaches the same database through the option file
 * that TestDatabase writes, and the statements it sent can be read from the server's general log
 * by connection id.
 */
#include "test_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "store/query.h"

namespace tavrino::testing {

// An explicit servidor wins over TAVRINO_TEST_SERVIDOR, even when it is empty. A name other than
// mysql, limits or tls falls back to TAVRINO_TEST_PORT.
int TestPort(const std::optional<std::string>& servidor) {
  const char* escolhido = std::getenv("TAVRINO_TEST_SERVIDOR");
  const std::string nome = servidor ? *servidor : escolhido != nullptr ? escolhido : "";
  const char* port = std::getenv(nome == "mysql"    ? "TAVRINO_TEST_PORT_MYSQL"
                                 : nome == "limits" ? "TAVRINO_TEST_PORT_LIMITS"
                                 : nome == "tls"    ? "TAVRINO_TEST_PORT_TLS"
                                                    : "TAVRINO_TEST_PORT");
  if (port == nullptr || *port == '\0') {
    throw std::runtime_error(
        "TAVRINO_TEST_PORT is not set: run the tests through scripts/test.sh, which starts the "
        "private MariaDB server");
  }
  return std::atoi(port);
}

std::string TestTlsFolder() {
  const char* folder = std::getenv("TAVRINO_TEST_TLS_DIR");
  if (folder == nullptr || *folder == '\0') {
    throw std::runtime_error(
        "TAVRINO_TEST_TLS_DIR is not set: run the tests through scripts/test.sh");
  }
  return folder;
}

std::vector<std::string> DepoisDoInicio(std::vector<std::string> statements) {
  statements.insert(statements.begin(), kInicioDaSessao.begin(), kInicioDaSessao.end());
  return statements;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name;
  std::ofstream(path) << text;
  return path;
}

int ProcessId() {
  return static_cast<int>(getpid());
}

std::string ScalarVia(store::Connection& connection, const std::string& sql) {
  store::Query query(connection);
  query.SQL().Add(sql);
  query.Open();
  return query.FieldByName("x").AsString();
}

Admin::Admin(const std::optional<std::string>& servidor) : mysql_(mysql_init(nullptr)) {
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
  // The TLS server takes no connection without it.
  const int port = TestPort(servidor);
  const char* tls = std::getenv("TAVRINO_TEST_PORT_TLS");
  // Compares ports rather than names, so TLS is enforced whether the server was chosen by argument
  // or by environment.
  if (tls != nullptr && std::atoi(tls) == port) {
    my_bool yes = 1;
    mysql_optionsv(mysql_, MYSQL_OPT_SSL_ENFORCE, &yes);
  }
  // No default database is selected, so statements must qualify their tables or follow a USE, as
  // Load does. CLIENT_MULTI_STATEMENTS lets Exec send a whole script in one call.
  if (mysql_real_connect(mysql_, "127.0.0.1", "root", "", nullptr, static_cast<unsigned>(port),
                         nullptr, CLIENT_MULTI_STATEMENTS) == nullptr) {
    // The message is copied before mysql_close frees the handle that holds it. The handle is
    // closed here because the destructor does not run when the constructor throws.
    std::string message = mysql_error(mysql_);
    mysql_close(mysql_);
    throw std::runtime_error("admin connection: " + message);
  }
  // Fixtures mean the same on every server: written under MariaDB's own default mode and without
  // the limits a server may set for every session, whatever the server's.
  Exec(
      "SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
      "NO_ENGINE_SUBSTITUTION', SESSION sql_safe_updates = 0, SESSION sql_big_selects = 1, "
      "SESSION max_statement_time = 0, SESSION wait_timeout = 28800");
}

Admin::~Admin() {
  mysql_close(mysql_);
}

void Admin::Exec(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    throw std::runtime_error("admin: " + std::string(mysql_error(mysql_)) + " in: " + sql);
  }
  // Every result must be consumed before the connection accepts another query. The loop also stops
  // when a later statement fails, and the errno check below tells that from the normal end. If the
  // second of three statements fails, the first has already run and the third does not.
  do {
    if (MYSQL_RES* result = mysql_store_result(mysql_)) mysql_free_result(result);
  } while (mysql_next_result(mysql_) == 0);
  if (mysql_errno(mysql_) != 0) {
    throw std::runtime_error("admin: " + std::string(mysql_error(mysql_)) + " in: " + sql);
  }
}

void Admin::ExecScript(const std::string& sql) {
  Exec(sql);
}

// Reads one result set only, so sql must be a single statement; a script belongs in Exec.
std::vector<std::vector<std::string>> Admin::Rows(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    throw std::runtime_error("admin: " + std::string(mysql_error(mysql_)) + " in: " + sql);
  }
  std::vector<std::vector<std::string>> rows;
  MYSQL_RES* result = mysql_store_result(mysql_);
  if (result == nullptr) return rows;
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    unsigned long* lengths = mysql_fetch_lengths(result);
    std::vector<std::string> values;
    for (unsigned i = 0; i < columns; ++i) {
      // The lengths keep values with embedded zero bytes whole. A NULL column cannot be told apart
      // from the text "NULL".
      values.push_back(row[i] == nullptr ? std::string("NULL") : std::string(row[i], lengths[i]));
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  return rows;
}

std::string Admin::Scalar(const std::string& sql) {
  auto rows = Rows(sql);
  if (rows.empty() || rows.front().empty()) return {};
  return rows.front().front();
}

namespace {
// Separates the databases of one process, while the process id separates processes: label "venda"
// in process 4100 gives t_venda_4100_1 for the first database.
std::atomic<int> counter{0};
}

TestDatabase::TestDatabase(const std::string& label, const std::optional<std::string>& servidor)
    : admin_(servidor),
      port_(TestPort(servidor)),
      name_("t_" + label + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter)) {
  // Clears a database left behind by an earlier process that had the same id.
  admin_.Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  admin_.Exec("CREATE DATABASE `" + name_ + "`");
  // Needs name_ and port_, which the initializer list has already set.
  optionFile_ = WriteOptionFile();
}

TestDatabase::~TestDatabase() {
  // An exception leaving a destructor would end the test program, so a failed drop is ignored and
  // the option files are still removed.
  try {
    admin_.Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (...) {
  }
  for (const std::string& file : files_) std::remove(file.c_str());
}

void TestDatabase::Load(const std::string& script) {
  // The USE stays in force on the admin session after Load returns, so later unqualified
  // statements through admin() also run in this database.
  admin_.Exec("USE `" + name_ + "`");
  admin_.ExecScript(script);
}

void TestDatabase::LoadSchema() {
  Load(ReadFile(TAVRINO_STORE_SCHEMA));
}

std::vector<std::string> TestDatabase::Stocks() {
  std::vector<std::string> stocks;
  for (const auto& row :
       admin_.Rows("SELECT qtestoque FROM `" + name_ + "`.produtograde ORDER BY id")) {
    stocks.push_back(row.at(0));
  }
  return stocks;
}

std::string TestDatabase::WriteOptionFile(const std::string& extraLines) const {
  // Numbers the files across all databases, so a second option file for the same database does not
  // overwrite the first.
  static std::atomic<int> files{0};
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name_ +
                     "_" + std::to_string(++files) + ".cnf";
  std::ofstream out(path);
  // extraLines land in the same [tavrino] group, after the standard settings.
  out << "[tavrino]\nhost=127.0.0.1\nport=" << port_ << "\nuser=root\ndatabase=" << name_ << "\n"
      << extraLines;
  // files_ is mutable so that this const method can record the path for the destructor to delete.
  files_.push_back(path);
  return path;
}

store::ConnectionOptions TestDatabase::Options() const {
  store::ConnectionOptions options;
  // Uses the file written by the constructor; one with extra lines must be passed by the path
  // WriteOptionFile returned.
  options.optionFile = optionFile_;
  return options;
}

std::vector<std::string> TestDatabase::Statements(unsigned long threadId) {
  std::vector<std::string> statements;
  // Filtering by thread id keeps the admin session's own queries out of the list.
  for (auto& row : admin_.Rows("SELECT argument FROM mysql.general_log WHERE thread_id=" +
                               std::to_string(threadId) + " AND command_type='Query'")) {
    statements.push_back(row.at(0));
  }
  return statements;
}

}  // namespace tavrino::testing
