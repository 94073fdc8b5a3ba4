#pragma once

#include <optional>
#include <string>

#include "recalc/falhas.h"
#include "store/connection.h"
#include "store/store_error.h"

namespace tavrino::recalc {

// A statement sent when this goes out of scope (ROLLBACK, UNLOCK TABLES), on the session that
// was open when it was made: a connection that broke meanwhile has nothing left to undo (the
// server undid it), and is not opened again for it. Its errors are dropped.
class AoSair {
 public:
  AoSair(store::Connection& connection, const char* texto)
      : connection_(connection), texto_(texto), sessao_(connection.ThreadId()) {}
  AoSair(const AoSair&) = delete;
  AoSair& operator=(const AoSair&) = delete;
  ~AoSair() {
    if (sessao_ == 0 || connection_.ThreadId() != sessao_) return;
    try {
      connection_.Execute(texto_);
    } catch (const store::StoreError&) {
    }
  }
  // Nothing to send any more.
  void Cancela() { sessao_ = 0; }

 private:
  store::Connection& connection_;
  const char* texto_;
  unsigned long sessao_;
};

// A transaction of the connection, begun by the given statement and rolled back unless
// committed. The session's isolation level is REPEATABLE READ (see store::Connection): the reads
// of a transaction begun by START TRANSACTION see the store as it stands at its first plain read.
// A commit whose answer was lost with the connection raises ConfirmacaoPerdida: the server may
// well have committed it.
class Transacao {
 public:
  explicit Transacao(store::Connection& connection, const char* inicio = "START TRANSACTION")
      : connection_(connection) {
    connection_.Execute(inicio);
    desfaz_.emplace(connection_, "ROLLBACK");
  }
  void Confirma() {
    try {
      connection_.Execute("COMMIT");
    } catch (const store::StoreError& error) {
      if (store::IsBrokenConnection(error.errorNumber())) throw ConfirmacaoPerdida(error);
      throw;
    }
    desfaz_->Cancela();
  }

 private:
  store::Connection& connection_;
  std::optional<AoSair> desfaz_;
};

// Whether a transaction that failed with this error is simply tried again: another transaction
// (a point of sale) held a row it locks, and the server chose it as a deadlock's victim or it
// waited for the row past the server's limit. It was rolled back whole.
inline bool TentaDeNovo(const store::StoreError& error) {
  return error.errorNumber() == kDeadlock || error.errorNumber() == kEsperaPorTrava;
}

// Runs corpo, again from its start when TentaDeNovo says so, up to five times in all. Returns
// what corpo returns.
template <class Corpo>
auto DeNovoSeTravado(const Corpo& corpo) {
  constexpr int kTentativas = 5;
  for (int tentativa = 1;; ++tentativa) {
    try {
      return corpo();
    } catch (const store::StoreError& error) {
      if (!TentaDeNovo(error) || tentativa == kTentativas) throw;
    }
  }
}

// Runs corpo in one transaction and commits it; tries it again, up to five times in all, when
// TentaDeNovo says so. Returns what corpo returns.
template <class Corpo>
auto EmTransacao(store::Connection& connection, const Corpo& corpo) {
  return DeNovoSeTravado([&] {
    Transacao transacao(connection);
    auto resultado = corpo();
    transacao.Confirma();
    return resultado;
  });
}

}  // namespace tavrino::recalc
