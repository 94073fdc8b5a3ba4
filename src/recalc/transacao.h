#pragma once

#include <string>

#include "store/connection.h"
#include "store/store_error.h"

namespace tavrino::recalc {

// A transaction of the connection, begun by the given statements and rolled back unless
// committed. A connection renewed meanwhile has no transaction left to roll back.
class Transacao {
 public:
  Transacao(store::Connection& connection, const char* isolamento, const char* inicio)
      : connection_(connection) {
    connection_.Execute(std::string("SET TRANSACTION ISOLATION LEVEL ") + isolamento);
    connection_.Execute(inicio);
    sessao_ = connection_.ThreadId();
  }
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;
  ~Transacao() {
    if (sessao_ == 0 || connection_.ThreadId() != sessao_) return;
    try {
      connection_.Execute("ROLLBACK");
    } catch (const store::StoreError&) {
    }
  }
  void Confirma() {
    connection_.Execute("COMMIT");
    sessao_ = 0;
  }

 private:
  store::Connection& connection_;
  unsigned long sessao_ = 0;
};

}  // namespace tavrino::recalc
