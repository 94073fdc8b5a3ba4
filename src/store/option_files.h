#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"

namespace tavrino::store {

// The user's own option file, where the settings dialog writes and which is read last of the
// standard ones: ~/.my.cnf on Linux, %APPDATA%\Tavrino\my.ini on Windows. Empty when the
// platform does not tell where (no HOME, no APPDATA).
std::string UserOptionFile();

// The option files the client library reads by itself when no file is named, in its order (a
// later file winning): /etc/my.cnf, /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf and ~/.my.cnf on
// Linux; on Windows my.ini and my.cnf in the Windows folder, C:\, the program's folder and
// %MARIADB_HOME% (or else %MYSQL_HOME%). One file per platform.
std::vector<std::string> LibraryOptionFiles();

// The standard option files as the program reads them: LibraryOptionFiles(), then
// UserOptionFile() where the library does not read it itself (Windows).
std::vector<std::string> StandardOptionFiles();

// The program's own keys in its option group ("engine", "read-timeout", ...), read from the same
// files the connection reads and in the same order, a later file winning: the named option file
// alone, or StandardOptionFiles(), each with its !include and !includedir lines. Only the option
// group itself counts ([client] holds no keys of the program's). Keys are written with '-' ('_'
// reads the same).
class OptionGroup {
 public:
  // Raises StoreError when a named option file cannot be read.
  static OptionGroup Read(const ConnectionOptions& options);
  // Only the standard files that the client library does not read itself (the user's own file on
  // Windows); nothing when a file is named.
  static OptionGroup ReadBeyondLibrary(const ConnectionOptions& options);

  std::optional<std::string> Get(const std::string& key) const;
  // A whole number of seconds from 1 to 86400; the fallback when the key is absent. Anything else
  // raises StoreError naming the key and the value.
  unsigned Seconds(const std::string& key, unsigned fallback) const;
  // The port key, 0 when absent; anything but a port number raises StoreError.
  unsigned Port() const;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::map<std::string, std::string> values_;
};

}  // namespace tavrino::store
