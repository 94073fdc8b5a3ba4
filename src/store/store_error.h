#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tavrino::store {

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

 private:
  unsigned errorNumber_;
  std::string sqlState_;
};

}  // namespace tavrino::store
