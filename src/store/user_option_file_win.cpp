/*
 * Builds the path from APPDATA with backslashes; an unset or empty APPDATA gives an empty string.
 */
#include <cstdlib>

#include "store/option_files.h"

namespace tavrino::store {

std::string UserOptionFile() {
  const char* appData = std::getenv("APPDATA");
  return appData != nullptr && *appData != '\0' ? std::string(appData) + "\\Tavrino\\my.ini"
                                                : std::string();
}

}  // namespace tavrino::store
