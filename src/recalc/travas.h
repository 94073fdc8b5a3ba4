#pragma once

#include <optional>
#include <string>

#include "recalc/comum.h"
#include "recalc/transacao.h"
#include "store/connection.h"

namespace tavrino::recalc {

// The server's table locks for a short while (an item, a batch), on a store where some table a
// run reads takes no transactions (MyISAM): they keep a point of sale out of the tables from the
// run's first read of an item or batch to its write, and let it in between.
//
// They never wait behind another program. LOCK TABLES takes its tables one after another, and a
// statement that waited for a table a point of sale holds would hold up, meanwhile, every sale
// that needs a table it already took. So the locks are asked for without waiting (NOWAIT, since
// MariaDB 10.3; on other servers with a wait of one second, the least they have), and asked
// again after a short pause that lets the other program through, for as long as the session's
// lock wait (lock-wait-timeout); then the run stops with the server's lock wait error.
class TravaCurta {
 public:
  // travas: the LOCK TABLES statement, tables named as the server has them.
  TravaCurta(store::Connection& connection, RunView& view, const std::string& travas);
  TravaCurta(const TravaCurta&) = delete;
  TravaCurta& operator=(const TravaCurta&) = delete;

  // UNLOCK TABLES now; its errors are raised. Otherwise it is sent on the way out, errors dropped.
  void Solta();

 private:
  store::Connection& connection_;
  std::optional<AoSair> solta_;
};

}  // namespace tavrino::recalc
