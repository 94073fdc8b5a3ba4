#pragma once

#include <stdexcept>
#include <string>

namespace tavrino::store {

// Every failure of the store layer: a connection that cannot be opened or breaks, a statement the
// server rejects, a column a result lacks. The message is the client's or server's own text.
class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& message, unsigned errorNumber = 0)
      : std::runtime_error(message), errorNumber_(errorNumber) {}

  // The client's or server's error number; 0 for errors raised by this layer itself.
  unsigned errorNumber() const noexcept { return errorNumber_; }

 private:
  unsigned errorNumber_;
};

}  // namespace tavrino::store
