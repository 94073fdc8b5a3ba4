#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tavrino::store {

// Where a connection's store is: its server and database, and the account it logs in as. Never
// the password.
struct StorePlace {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string database;
};

// Every failure of the store layer: a connection that cannot be opened or breaks, a statement the
// server rejects, a column a result lacks. The message is the client's or server's own text.
class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& message, unsigned errorNumber = 0)
      : std::runtime_error(message), errorNumber_(errorNumber) {}

  // The client's or server's error number; 0 for errors raised by this layer itself.
  unsigned errorNumber() const noexcept { return errorNumber_; }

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
};

// Whether the error means that the connection itself is gone (or could not be made), not that a
// statement was refused.
bool IsBrokenConnection(unsigned errorNumber);

}  // namespace tavrino::store
