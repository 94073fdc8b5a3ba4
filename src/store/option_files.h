#pragma once

#include <map>
#include <optional>
#include <string>

#include "store/connection.h"

namespace tavrino::store {

// The program's own keys in its option group ("engine", "read-timeout", ...), read from the same
// files the client library reads for the connection and in the same order, a later file winning:
// the named option file alone, or /etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf and
// ~/.my.cnf, each with its !include and !includedir lines. Only the option group itself counts
// ([client] holds no keys of the program's). Keys are written with '-' ('_' reads the same).
class OptionGroup {
 public:
  // Raises StoreError when a named option file cannot be read.
  static OptionGroup Read(const ConnectionOptions& options);

  std::optional<std::string> Get(const std::string& key) const;
  // A whole number of seconds from 1 to 86400; the fallback when the key is absent. Anything else
  // raises StoreError naming the key and the value.
  unsigned Seconds(const std::string& key, unsigned fallback) const;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::map<std::string, std::string> values_;
};

}  // namespace tavrino::store
