#pragma once

// A bare libmariadb connection for the benchmark tools, to the store the option file's [tavrino]
// group names, over TCP.

#include <mysql.h>

#include <stdexcept>
#include <string>

namespace tavrino::bench {

inline MYSQL* Connect(const std::string& optionFile) {
  MYSQL* mysql = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_READ_DEFAULT_GROUP, "tavrino");
  mysql_optionsv(mysql, MYSQL_READ_DEFAULT_FILE, optionFile.c_str());
  if (mysql_real_connect(mysql, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0) == nullptr) {
    const std::string error = mysql_error(mysql);
    mysql_close(mysql);
    throw std::runtime_error(error);
  }
  return mysql;
}

}  // namespace tavrino::bench
