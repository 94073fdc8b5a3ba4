#include "recalc/travas.h"

#include <algorithm>
#include <chrono>

#include "recalc/falhas.h"
#include "store/store_error.h"

namespace tavrino::recalc {

TravaCurta::TravaCurta(store::Connection& connection, RunView& view, const std::string& travas)
    : connection_(connection) {
  using Relogio = std::chrono::steady_clock;
  // A run has read the store by now: the connection is open and the server's kind known.
  const bool nowait = connection_.MariaDb() && connection_.ServerVersion() >= 100300;
  const std::string pedido = nowait ? travas + " NOWAIT" : travas;
  const std::string esperaDaSessao =
      "SET SESSION lock_wait_timeout = " + std::to_string(connection_.LockWaitSeconds());
  const Relogio::time_point limite =
      Relogio::now() + std::chrono::seconds(connection_.LockWaitSeconds());
  std::chrono::milliseconds pausa(1);
  for (;;) {
    try {
      if (nowait) {
        connection_.Execute(pedido);
      } else {
        connection_.Execute("SET SESSION lock_wait_timeout = 1");
        AoSair volta(connection_, esperaDaSessao.c_str());
        connection_.Execute(pedido);
      }
      break;
    } catch (const store::StoreError& error) {
      // Taken by another program (or, waiting, chosen as a deadlock's victim): none was kept.
      const bool tomada =
          error.errorNumber() == kEsperaPorTrava || error.errorNumber() == kDeadlock;
      if (!tomada || Relogio::now() >= limite) throw;
    }
    view.Wait(pausa);
    pausa = std::min(pausa * 2, std::chrono::milliseconds(32));
  }
  solta_.emplace(connection_, "UNLOCK TABLES");
}

void TravaCurta::Solta() {
  if (!solta_) return;
  solta_->Cancela();
  solta_.reset();
  connection_.Execute("UNLOCK TABLES");
}

}  // namespace tavrino::recalc
