#include "store/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "store/option_files.h"
#include "store/secure_connection.h"
#include "store/store_error.h"

namespace tavrino::store {

namespace {

constexpr unsigned kConnectTimeoutSeconds = 15;
// How long a statement may wait for the server to answer (read) or to take its request (write)
// before it fails as a lost connection. The longest statement of a run is a grouped query of the
// set engine over a batch of items, well under a second here; these bounds leave a slow store
// machine (a spinning disk, a busy server) a wide margin and still end a run that a stalled
// server holds. Settings read-timeout and write-timeout of the option group change them.
constexpr unsigned kReadTimeoutSeconds = 300;
constexpr unsigned kWriteTimeoutSeconds = 60;

// The session's own settings, whatever the server's global ones: the statements read and write
// alike on every server, and a setting an administrator made for other programs does not stop a
// run.
// - sql_mode: strict, so that a value a column cannot hold fails its statement instead of being
//   clipped; and nothing else. The modes a server may carry change what the statements mean: the
//   date checks of MySQL's default modes (NO_ZERO_IN_DATE, NO_ZERO_DATE, TRADITIONAL) turn a date
//   the store holds, such as 2024-05-00 or 2024-02-30, into 0000-00-00 wherever the server copies
//   it into a temporary table (a union, a grouping), while the same date compares as it stands in
//   a plain select; ANSI_QUOTES, PIPES_AS_CONCAT, NO_BACKSLASH_ESCAPES and the like change how
//   the text is read.
// - autocommit: each statement outside a transaction takes effect by itself, and a read holds no
//   snapshot from one statement to the next (a server that starts sessions without it would keep
//   a long-lived connection reading the store as it was).
// - sql_select_limit: every row of every result.
// - sql_safe_updates off: the set engine's write names its rows through a join, which safe-update
//   mode refuses.
// - no join size limit (max_join_size, sql_big_selects) and no statement time limit
//   (max_statement_time on MariaDB, max_execution_time on MySQL): the reads of a store with a
//   long history are large by nature, and a limit would end a run, or the check, half way.
// - lock waits (lock_wait_timeout for tables, innodb_lock_wait_timeout for rows): a table or row
//   another program holds for a few seconds is waited out, and one held longer ends the statement
//   with the server's lock wait error well before the read time-out.
// - wait_timeout: an idle connection lives from one hourly run to the next (a shorter limit would
//   have the server close it in between, and every hourly run would fail on its first statement).
// - REPEATABLE READ: the server's own default, the level every binary log format accepts for
//   writes (a statement binary log refuses them under READ COMMITTED). A transaction's reads see
//   the store as it stands at its first plain read, not at its start.
std::string SessionSettings(bool mariadb, unsigned long version, unsigned lockWait) {
  std::string settings =
      "SET SESSION sql_mode = 'STRICT_ALL_TABLES', SESSION autocommit = 1, "
      "SESSION sql_select_limit = 18446744073709551615, SESSION sql_safe_updates = 0, "
      "SESSION max_join_size = 18446744073709551615, SESSION sql_big_selects = 1, "
      "SESSION lock_wait_timeout = " +
      std::to_string(lockWait) + ", SESSION innodb_lock_wait_timeout = " + std::to_string(lockWait) +
      ", SESSION wait_timeout = " + std::to_string(kSessionIdleSeconds);
  // Setting a variable the server lacks is an error: each kind has its own name for the
  // statement time limit, since MariaDB 10.1 and MySQL 5.7.8 (none before).
  if (mariadb && version >= 100100) settings += ", SESSION max_statement_time = 0";
  if (!mariadb && version >= 50708) settings += ", SESSION max_execution_time = 0";
  return settings;
}

constexpr const char kIsolation[] = "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ";

// MySQL's refusal of a connection without TLS under require_secure_transport
// (ER_SECURE_TRANSPORT_REQUIRED); MariaDB refuses it as a wrong login.
constexpr unsigned kServerRequiresSecureTransport = 3159;

}  // namespace

bool IsBrokenConnection(unsigned errorNumber) {
  switch (errorNumber) {
    case CR_CONNECTION_ERROR:   // 2002
    case CR_CONN_HOST_ERROR:    // 2003
    case CR_SERVER_GONE_ERROR:  // 2006
    case CR_SERVER_LOST:        // 2013
    case CR_SERVER_LOST_EXTENDED:
    case ER_SERVER_SHUTDOWN:  // 1053
    case ER_CONNECTION_KILLED:
    case ER_NET_READ_ERROR:
    case ER_NET_READ_INTERRUPTED:
    case ER_NET_ERROR_ON_WRITE:
    case ER_NET_WRITE_INTERRUPTED:
      return true;
    default:
      return false;
  }
}

void ResultDeleter::operator()(st_mysql_res* result) const noexcept {
  mysql_free_result(result);
}

void Connection::HandleDeleter::operator()(st_mysql* handle) const noexcept {
  mysql_close(handle);
}

Connection::Connection(ConnectionOptions options) : options_(std::move(options)) {}

Connection::~Connection() = default;

unsigned long Connection::ThreadId() const noexcept {
  return handle_ ? mysql_thread_id(handle_.get()) : 0;
}

void Connection::Close() noexcept {
  handle_.reset();
}

st_mysql* Connection::Open() {
  if (handle_) return handle_.get();
  // Raises when a named option file cannot be read: the client library would skip it and connect
  // with its defaults, to whatever answers on 127.0.0.1:3306.
  const OptionGroup group = OptionGroup::Read(options_);
  unsigned readTimeout = group.Seconds("read-timeout", kReadTimeoutSeconds);
  unsigned writeTimeout = group.Seconds("write-timeout", kWriteTimeoutSeconds);
  unsigned timeout = kConnectTimeoutSeconds;
  if (options_.timeoutSeconds != 0) timeout = readTimeout = writeTimeout = options_.timeoutSeconds;
  readTimeout_ = readTimeout;
  lockWait_ = group.Seconds("lock-wait-timeout", kSessionLockWaitSeconds);
  // Where the store is, for the errors to tell: what is typed, or what the option files say.
  const ConnectionSettings settings =
      options_.settings ? *options_.settings : ReadConnectionSettings(options_);
  place_ = StorePlace{settings.host, settings.port, settings.user, settings.database};
  const SecureConnection secure = SecureConnection::Read(options_);

  // Settings typed by hand are the connect call's own arguments, which win over the files'.
  // Without them, the keys of the user's own file where the client library does not read it
  // (Windows) are: they win over the files the library reads, as that file comes last. An absent
  // key is a null argument, which leaves the library's value.
  std::optional<std::string> host, user, password, database;
  unsigned connectPort = 0;
  if (const ConnectionSettings* typed = options_.settings ? &*options_.settings : nullptr) {
    host = typed->host;
    user = typed->user;
    password = typed->password;
    database = typed->database;
    connectPort = typed->port;
  } else {
    const OptionGroup own = OptionGroup::ReadBeyondLibrary(options_);
    host = own.Get("host");
    user = own.Get("user");
    password = own.Get("password");
    database = own.Get("database");
    connectPort = own.Port();
  }
  const auto text = [](const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
  };
  // The client's handle with every option set, TLS where secure says so, and in any case when
  // tls is true; connected, or with the connection's error.
  const auto connect = [&](bool tls) {
    Handle handle(mysql_init(nullptr));
    if (!handle) throw StoreError("MySQL client: out of memory", CR_OUT_OF_MEMORY);
    MYSQL* mysql = handle.get();
    // Defaults first; the option files read at connect time override what they name.
    unsigned port = 3306;
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MARIADB_OPT_HOST, "127.0.0.1");
    mysql_optionsv(mysql, MARIADB_OPT_PORT, &port);
    mysql_optionsv(mysql, MARIADB_OPT_USER, "root");
    mysql_optionsv(mysql, MARIADB_OPT_PASSWORD, "");
    mysql_optionsv(mysql, MARIADB_OPT_SCHEMA, "lumiera");
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    mysql_optionsv(mysql, MYSQL_READ_DEFAULT_GROUP, options_.optionGroup.c_str());
    if (!options_.optionFile.empty()) {
      mysql_optionsv(mysql, MYSQL_READ_DEFAULT_FILE, options_.optionFile.c_str());
    }
    secure.Apply(mysql);
    my_bool yes = 1;
    if (tls) mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
    const bool connected = mysql_real_connect(mysql, text(host), text(user), text(password),
                                              text(database), connectPort, nullptr, 0) != nullptr;
    return std::make_pair(std::move(handle), connected);
  };
  // Where the connection goes, for the messages: "127.0.0.1, porta 3306".
  const auto where = [&](MYSQL* mysql) {
    const char* server = nullptr;
    unsigned serverPort = 0;
    mariadb_get_infov(mysql, MARIADB_CONNECTION_HOST, &server);
    mariadb_get_infov(mysql, MARIADB_CONNECTION_PORT, &serverPort);
    // The library forgets the host of a connection it could not open.
    const std::string name = server != nullptr && *server != '\0' ? std::string(server)
                             : host                               ? *host
                                                                  : settings.host;
    return name + ", porta " + std::to_string(serverPort);
  };

  // An error of the connection's own, with where the store is.
  const auto refused = [&](MYSQL* mysql) {
    StoreError error(mysql_error(mysql), mysql_errno(mysql));
    error.setContext({place_, true, 0});
    return error;
  };
  auto [handle, connected] = connect(false);
  MYSQL* mysql = handle.get();
  if (!connected) {
    StoreError failure = refused(mysql);
    // A server that requires TLS refuses a login without it, as it refuses a wrong password
    // (MariaDB), or says so (MySQL): asked again over TLS, it tells which (the login taken, the
    // database may still be wrong).
    unsigned long capabilities = 0;
    mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities);
    const auto loginOverTls = [&] {
      const auto again = connect(true);
      const unsigned error = mysql_errno(again.first.get());
      return again.second || error == ER_BAD_DB_ERROR || error == ER_DBACCESS_DENIED_ERROR;
    };
    if (!secure.On() && ((failure.errorNumber() == ER_ACCESS_DENIED_ERROR &&
                          (capabilities & CLIENT_SSL) != 0 && loginOverTls()) ||
                         failure.errorNumber() == kServerRequiresSecureTransport)) {
      throw StoreError(
          SecureTransportRequiredMessage(where(mysql), options_.optionGroup, failure.what()),
          kSecureTransportRequired);
    }
    throw failure;
  }
  secure.Check(mysql, where(mysql));
  const char* info = mysql_get_server_info(mysql);
  mariadb_ = info != nullptr && std::strstr(info, "MariaDB") != nullptr;
  serverVersion_ = mysql_get_server_version(mysql);
  for (const std::string& setting :
       {SessionSettings(mariadb_, serverVersion_, lockWait_), std::string(kIsolation)}) {
    if (mysql_real_query(mysql, setting.data(), static_cast<unsigned long>(setting.size())) != 0) {
      throw refused(mysql);
    }
  }
  handle_ = std::move(handle);
  return handle_.get();
}

// The failed statement is not repeated, and a broken connection is closed, not renewed: the next
// statement opens a new one. (A renewal here would only delay the error, by the connection
// time-out where the server stays out of reach.) A statement that waited the whole read time-out
// for its answer says so.
void Connection::Fail() {
  MYSQL* mysql = handle_.get();
  const unsigned error = mysql_errno(mysql);
  StoreError failure(mysql_error(mysql), error, mysql_sqlstate(mysql));
  const bool broken = IsBrokenConnection(error);
  const auto waited = std::chrono::steady_clock::now() - waitingSince_;
  const bool timedOut = broken && waited >= std::chrono::seconds(readTimeout_);
  failure.setContext({place_, false, timedOut ? readTimeout_ : 0});
  if (broken) handle_.reset();
  throw failure;
}

void Connection::Send(std::string_view text) {
  MYSQL* mysql = Open();
  waitingSince_ = std::chrono::steady_clock::now();
  if (mysql_real_query(mysql, text.data(), static_cast<unsigned long>(text.size())) != 0) Fail();
}

void Connection::Answered() {
  waitingSince_ = std::chrono::steady_clock::now();
}

std::uint64_t Connection::Execute(std::string_view text) {
  Send(text);
  // A statement that happens to return rows still has them read, so the connection stays usable.
  if (MYSQL_RES* result = mysql_store_result(handle_.get())) {
    mysql_free_result(result);
    return 0;
  }
  if (mysql_errno(handle_.get()) != 0) Fail();
  return mysql_affected_rows(handle_.get());
}

ResultHandle Connection::Query(std::string_view text) {
  Send(text);
  ResultHandle result(mysql_store_result(handle_.get()));
  if (!result && mysql_errno(handle_.get()) != 0) Fail();
  return result;
}

ResultHandle Connection::QueryForward(std::string_view text) {
  Send(text);
  ResultHandle result(mysql_use_result(handle_.get()));
  if (!result && mysql_errno(handle_.get()) != 0) Fail();
  return result;
}

void Connection::CheckForward() {
  if (handle_ && mysql_errno(handle_.get()) != 0) Fail();
}

std::string Connection::Database() {
  MYSQL* mysql = Open();
  return mysql->db != nullptr ? mysql->db : "";
}

std::string Connection::Quote(std::string_view text) {
  MYSQL* mysql = Open();
  std::string literal(text.size() * 2 + 3, '\0');
  literal[0] = '\'';
  const unsigned long length = mysql_real_escape_string(mysql, literal.data() + 1, text.data(),
                                                        static_cast<unsigned long>(text.size()));
  literal.resize(length + 1);
  literal.push_back('\'');
  return literal;
}

}  // namespace tavrino::store
