#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/regional_settings.h"
#include "store/store_error.h"

struct st_mysql;
struct st_mysql_res;

namespace tavrino::store {

// The store's place and account, as the settings dialog shows and writes them: the keys host,
// port, user, password and database of the option group.
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string user = "root";
  // Absent: the password the option files hold (none when they hold none).
  std::optional<std::string> password = std::nullopt;
  std::string database = "lumiera";
  // A secure connection (TLS): the keys ssl and ssl-ca.
  bool tls = false;
  std::string tlsCa;  // the certificate authority's file; empty: none named
};

// Where the connection settings come from: the client library's own option files. Keys of the
// option group (and of the [client] groups the library reads): host, port, user, password,
// database. Absent keys fall back to 127.0.0.1, 3306, "root", no password, "lumiera".
struct ConnectionOptions {
  std::string optionGroup = "tavrino";
  // Empty: the standard option files (/etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf,
  // ~/.my.cnf). Otherwise only this file is read (the MySQL tools' --defaults-file), and a file
  // that cannot be read is an error instead of a fall-back to the defaults.
  std::string optionFile;
  // Settings typed by hand, which win over the option files' (the settings dialog's test of what
  // is typed before it is saved).
  std::optional<ConnectionSettings> settings = std::nullopt;
  // Seconds to connect and to wait for each statement, in place of the usual ones and of the
  // option group's; 0: those.
  unsigned timeoutSeconds = 0;
};

// Settings every session of the program pins, whatever the server's global ones (see Connection):
// how long a statement waits for a table or a row another program holds before it fails with the
// server's lock wait error (unless the option group's lock-wait-timeout says otherwise), and how
// long the server keeps an idle connection open. A statement that sets a lock wait of its own for
// a while puts the session's back (Connection::LockWaitSeconds).
constexpr unsigned kSessionLockWaitSeconds = 50;
constexpr unsigned kSessionIdleSeconds = 28800;

struct ResultDeleter {
  void operator()(st_mysql_res* result) const noexcept;
};
using ResultHandle = std::unique_ptr<st_mysql_res, ResultDeleter>;

// The one connection to the store. It opens by itself on the first statement that needs it and
// stays open between statements and runs; a broken one is closed, and the next statement opens it
// again. Its errors carry where the store is and when they came (StoreError::Context). Each session
// it opens starts with settings of its own, whatever the server's global ones: a strict sql_mode
// and nothing else, auto-commit, REPEATABLE READ, no limit on the rows of a result, on a join's
// size or on a statement's time, no safe-update mode, lock waits of kSessionLockWaitSeconds and an
// idle time of kSessionIdleSeconds.
class Connection {
 public:
  explicit Connection(ConnectionOptions options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const noexcept { return handle_ != nullptr; }
  // The server's id of the current connection, 0 while closed.
  unsigned long ThreadId() const noexcept;
  // The lock wait the session pins, in seconds (known once the connection has opened).
  unsigned LockWaitSeconds() const noexcept { return lockWait_; }
  // The server the connection last opened to: MariaDB (or MySQL), and its version as
  // mysql_get_server_version gives it (100311 for 10.3.11); 0 before the first opening.
  bool MariaDb() const noexcept { return mariadb_; }
  unsigned long ServerVersion() const noexcept { return serverVersion_; }

  // Regional settings used when values are read as text. The program passes the desktop's.
  void SetRegionalSettings(const RegionalSettings& settings) { regional_ = settings; }
  const RegionalSettings& Regional() const noexcept { return regional_; }

  // Sends one statement text and waits for the server to complete it. Execute drops any result
  // and returns the number of rows the statement changed; Query returns the whole result, every
  // row fetched; QueryForward returns a result whose rows arrive one at a time as they are read
  // (nothing else may be sent until it is released). All open the connection first when it is
  // closed; all raise StoreError on failure.
  std::uint64_t Execute(std::string_view text);
  ResultHandle Query(std::string_view text);
  ResultHandle QueryForward(std::string_view text);
  // Raises StoreError when reading a forward result failed (the connection broke on the way).
  void CheckForward();
  // The rows of a forward result are arriving: a read time-out counts from now.
  void Answered();

  // The connection's default database, as the option files name it; opens the connection.
  std::string Database();
  // text as a single-quoted SQL string literal, escaped for the connection's character set;
  // opens the connection.
  std::string Quote(std::string_view text);

  const ConnectionOptions& Options() const noexcept { return options_; }

  void Close() noexcept;

 private:
  struct HandleDeleter {
    void operator()(st_mysql* handle) const noexcept;
  };
  using Handle = std::unique_ptr<st_mysql, HandleDeleter>;

  st_mysql* Open();
  [[noreturn]] void Fail();
  void Send(std::string_view text);

  ConnectionOptions options_;
  RegionalSettings regional_;
  Handle handle_;
  // Where the store is and how long a statement waits for an answer, as the last opening found.
  StorePlace place_;
  unsigned readTimeout_ = 0;
  unsigned lockWait_ = kSessionLockWaitSeconds;
  bool mariadb_ = false;
  unsigned long serverVersion_ = 0;
  std::chrono::steady_clock::time_point waitingSince_;  // the statement under way was sent
};

}  // namespace tavrino::store
