#pragma once

#include <string>

#include "store/connection.h"
#include "store/store_error.h"

namespace tavrino::recalc {

// A transaction of the connection, begun by the given statement and rolled back unless
// committed. A connection renewed meanwhile has no transaction left to roll back. The session's
// isolation level is REPEATABLE READ (see store::Connection): the reads of a transaction begun
// by START TRANSACTION see the store as it stands at its first plain read.
class Transacao {
 public:
  explicit Transacao(store::Connection& connection, const char* inicio = "START TRANSACTION")
      : connection_(connection) {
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

// Whether a transaction that failed with this error is simply tried again: another transaction
// (a point of sale) held a row it locks, and the server chose it as a deadlock's victim or it
// waited for the row past the server's limit. It was rolled back whole.
inline bool TentaDeNovo(const store::StoreError& error) {
  constexpr unsigned kDeadlock = 1213;
  constexpr unsigned kLockWaitTimeout = 1205;
  return error.errorNumber() == kDeadlock || error.errorNumber() == kLockWaitTimeout;
}

// Runs corpo in one transaction and commits it; tries it again, up to five times in all, when
// TentaDeNovo says so. Returns what corpo returns.
template <class Corpo>
auto EmTransacao(store::Connection& connection, const Corpo& corpo) {
  constexpr int kTentativas = 5;
  for (int tentativa = 1;; ++tentativa) {
    try {
      Transacao transacao(connection);
      auto resultado = corpo();
      transacao.Confirma();
      return resultado;
    } catch (const store::StoreError& error) {
      if (!TentaDeNovo(error) || tentativa == kTentativas) throw;
    }
  }
}

}  // namespace tavrino::recalc
