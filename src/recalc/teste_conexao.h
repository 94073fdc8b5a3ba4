#pragma once

#include <string>
#include <vector>

#include "store/connection.h"

namespace tavrino::recalc {

// What the test of a connection found, in plain Portuguese, one line per finding in the order
// they were checked; on a failure the last line says what is wrong.
struct Diagnostico {
  bool ok = false;  // a run can recalculate the store with these settings
  std::vector<std::string> linhas;
};

// Connects with opcoes and checks what a run needs: the server's version; that the database is a
// store (every table a run reads is there and can be read), with its number of grid items; and
// that the account may update produtograde.qtestoque, by an update that matches no row. Writes
// nothing and raises nothing.
Diagnostico TestaConexao(const store::ConnectionOptions& opcoes);

}  // namespace tavrino::recalc
