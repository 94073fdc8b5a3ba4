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

// The program's own keys in its option group ("engine", "read-timeout", ...), read from the same
// files the connection reads and in the same order, a later file winning: the named option file
// alone, or LibraryOptionFiles() and then UserOptionFile() where the library does not read it
// itself (Windows), each with its !include and !includedir lines. Only the option
// group itself counts ([client] holds no keys of the program's). Keys are written with '-' ('_'
// reads the same).
//
// Values are read as the client library reads them: blanks around them dropped, a quote at either
// end dropped, and the escapes \n \t \r \b \s \" \' \\ turned into their characters.
class OptionGroup {
 public:
  // Raises StoreError when a named option file cannot be read. alsoGroups: groups read as well
  // from the files the client library reads, a later line of any of them winning, as the library
  // reads [client] for a connection.
  static OptionGroup Read(const ConnectionOptions& options,
                          const std::vector<std::string>& alsoGroups = {});
  // Only the standard files that the client library does not read itself (the user's own file on
  // Windows); nothing when a file is named.
  static OptionGroup ReadBeyondLibrary(const ConnectionOptions& options);
  // Only the files the client library reads itself: what it finds there as it connects.
  static OptionGroup ReadByLibrary(const ConnectionOptions& options,
                                   const std::vector<std::string>& alsoGroups = {});

  // Whether a file read has a line that opens the option group.
  bool Named() const { return named_; }
  std::optional<std::string> Get(const std::string& key) const;

  // Where a key's value was read: the file, the group, and the line's place among all the lines
  // read (a later line has a greater one).
  struct Origin {
    std::string file;
    std::string group;
    std::size_t order = 0;
  };
  const Origin* Where(const std::string& key) const;
  // Every key read, with its value.
  const std::map<std::string, std::string>& Values() const { return values_; }
  // A whole number of seconds from 1 to 86400; the fallback when the key is absent. Anything else
  // raises StoreError naming the key and the value.
  unsigned Seconds(const std::string& key, unsigned fallback) const;
  // The port key, 0 when absent; anything but a port number raises StoreError.
  unsigned Port() const;

  const std::string& Name() const { return name_; }

 private:
  // The files the client library reads itself (every group asked for), then what
  // ReadBeyondLibrary reads when beyond is true.
  static OptionGroup ReadFiles(const ConnectionOptions& options,
                               const std::vector<std::string>& alsoGroups, bool beyond);

  std::string name_;
  bool named_ = false;
  std::map<std::string, std::string> values_;
  std::map<std::string, Origin> origins_;
};

// A value as the client library reads it, from the text after the '=' of its line.
std::string ReadOptionValue(const std::string& text);

// One line of an option file as the client library reads it.
struct OptionLine {
  enum Kind { Other, Group, Key, Directive };
  Kind kind = Other;  // Other: blank, a comment, or a line the library passes over
  std::string name;   // a group's name, or a key (written with '-' for '_')
  std::string value;  // a key's value; empty for a key without '='
};
OptionLine ParseOptionLine(const std::string& text);

// The groups the client library reads for every connection, besides the option group.
extern const std::vector<std::string> kClientGroups;

// The store's place and account as a connection of these options finds them: the keys of the
// client groups and of the option group, a later line winning, and the fallbacks for the keys
// none of them names. The password is the stored one, when there is one; tls and tlsCa as
// SecureConnection reads them. Raises StoreError as OptionGroup::Read and SecureConnection::Read
// do.
ConnectionSettings ReadConnectionSettings(const ConnectionOptions& options);

}  // namespace tavrino::store
