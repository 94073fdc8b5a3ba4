#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "recalc/comum.h"
#include "store/connection.h"

namespace tavrino::recalc {

// The store-wide lock a run holds from before its item list until after its last item, so that
// two programs (two desktops, the command line, a timer) never recalculate one store at once: the
// server's named lock "tavrino.<database>". The server frees it by itself when the program dies
// or its connection drops.
class TravaLoja {
 public:
  explicit TravaLoja(store::Connection& connection);
  // Frees the lock when this session still holds it; errors are dropped (a broken connection has
  // freed it already).
  ~TravaLoja();
  TravaLoja(const TravaLoja&) = delete;
  TravaLoja& operator=(const TravaLoja&) = delete;

  // Takes the lock without waiting: true when taken, false when another session holds it.
  bool Tenta();
  // Whether no session holds the lock now; takes nothing.
  bool Livre();
  void Libera();

  // "tavrino.<database>", shortened with a hash where the server's 64-character limit needs it.
  static std::string Nome(const std::string& database);

 private:
  // The lock's name as an SQL string literal; opens the connection the first time.
  const std::string& Literal();

  store::Connection& connection_;
  std::string literal_;       // the lock's name as an SQL string literal
  unsigned long sessao_ = 0;  // the session that holds it, 0 while not held
};

// Waits while another program holds the store lock, saying so on the view and servicing its
// events; tries again every interval and raises LojaOcupada once the limit has passed. tomar:
// returns holding the lock; otherwise returns as soon as it is free, without taking it.
void AguardaLoja(TravaLoja& trava, RunView& view, std::optional<std::chrono::milliseconds> limite,
                 std::chrono::milliseconds intervalo, bool tomar);

}  // namespace tavrino::recalc
