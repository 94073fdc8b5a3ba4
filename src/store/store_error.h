#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tavrino::store {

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
