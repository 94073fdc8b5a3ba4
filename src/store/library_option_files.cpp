/*
 * Lists two fixed system paths, then the file under MYSQL_HOME when that is set and not empty,
 * then the user's own file when known.
 */
#include <cstdlib>

#include "store/option_files.h"

namespace tavrino::store {

std::vector<std::string> LibraryOptionFiles() {
  std::vector<std::string> files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  if (const char* home = std::getenv("MYSQL_HOME"); home != nullptr && *home != '\0') {
    files.push_back(std::string(home) + "/my.cnf");
  }
  if (std::string own = UserOptionFile(); !own.empty()) files.push_back(std::move(own));
  return files;
}

}  // namespace tavrino::store
