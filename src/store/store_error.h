#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavrino::store {

// Where a connection's store is: its server and database, and the account it logs in as. Never
// the password.
struct StorePlace {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string database;
};
// Error numbers of the program's own, apart from the client's (2000 to 2999) and the server's.
// The server requires a secure connection (TLS), and the options do not ask for one.
constexpr unsigned kSecureTransportRequired = 90001;
// The options ask for a secure connection, and the server does not offer one.
constexpr unsigned kSecureTransportUnavailable = 90002;
// A key of a secure connection that the program refuses (see SecureConnection).
constexpr unsigned kTlsOptionRefused = 90003;

// Every failure of the store layer: a connection that cannot be opened or breaks, a statement the
// server rejects, a column a result lacks. The message is the client's or server's own text.
class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& message, unsigned errorNumber = 0,
                      std::string sqlState = {})
      : std::runtime_error(message), errorNumber_(errorNumber), sqlState_(std::move(sqlState)) {}

  // The client's or server's error number; 0 for errors raised by this layer itself.
  unsigned errorNumber() const noexcept { return errorNumber_; }
  // The server's SQLSTATE of a statement's error ("45000"); empty where it has none.
  const std::string& sqlState() const noexcept { return sqlState_; }

  // What the connection that raised it tells of it; nothing for errors raised elsewhere.
  struct Context {
    StorePlace place;
    bool connecting = false;  // raised while the connection was being opened
    // The statement waited this many seconds for the server's answer, the read time-out, and
    // gave up; 0 when it did not.
    unsigned readTimeout = 0;
  };
  const std::optional<Context>& context() const noexcept { return context_; }
  void setContext(Context context) { context_ = std::move(context); }

 private:
  unsigned errorNumber_;
  std::optional<Context> context_;
  std::string sqlState_;
};

// Whether the error means that the connection itself is gone (or could not be made), not that a
// statement was refused.
bool IsBrokenConnection(unsigned errorNumber);

}  // namespace tavrino::store
