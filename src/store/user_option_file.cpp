/*
 * Builds the path from HOME; an unset or empty HOME gives an empty string.
 */
#include <cstdlib>

#include "store/option_files.h"

namespace tavrino::store {

std::string UserOptionFile() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/.my.cnf" : std::string();
}

}  // namespace tavrino::store
