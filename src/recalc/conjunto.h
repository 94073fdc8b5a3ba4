#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recalc/recalculo.h"
#include "recalc/varredura.h"
#include "store/connection.h"

namespace tavrino::recalc {

// An item whose stored stock differs from the recomputed one; the values as the server writes
// the stock column's values (its own type and scale).
struct Diferenca {
  std::string id;
  std::string atual;
  std::string novo;
  std::string diferenca;  // novo - atual
};

// The set engine: the stocks the item-by-item run leaves, computed by grouped queries over each
// movement table for a batch of items at a time, and written only where they change, each item
// once with its final value.
//
// A batch is one transaction that first locks the batch's produtograde rows and only then reads
// their movements: its reads see the store as it stands after the lock (the session's REPEATABLE
// READ takes a transaction's snapshot at its first plain read). A point of sale that inserts a sale and decrements an item's
// stock in one transaction has then either committed before the lock (its sale is read, and the
// value written includes it) or waits for the batch's commit (its sale was not read, and its
// decrement applies to the value written). So no sale is lost or counted twice, and no other
// program ever sees zero or a partial figure.
//
// After a sweep, a batch is the changed items of a stretch of ids: one transaction that locks
// their rows and compares each stock with the one the sweep read. An item whose stock is still
// that one had no sale committed since the sweep's snapshot, so the figure the sweep computed from
// that snapshot holds every sale there is; a sale still to come waits for the lock and applies its
// decrement to the value written. An item whose stock has moved since had a sale (or another
// change) after the snapshot: the batch computes it again, under the lock, as above.
//
// Values are checked before anything is written: every id of the item list must be a whole number,
// and the columns read one value at a time (the inventory count and the cancelled quantity) must
// be numeric, so that they read as numbers as the item-by-item run requires.
class MotorConjunto {
 public:
  // lote: items in a batch, the rows one transaction locks at once.
  MotorConjunto(store::Connection& connection, RunView& view, std::size_t lote = kLote,
                LeituraConjunto leitura = LeituraConjunto::Varredura);

  static constexpr std::size_t kLote = 2000;

  struct Resumo {
    std::int64_t itens = 0;      // grid items (distinct ids) recomputed
    std::int64_t alterados = 0;  // produtograde rows whose stock was written or differs
    LeituraConjunto leitura = LeituraConjunto::PorLote;  // how the store was read
  };

  // Writes the new stocks.
  Resumo Recalcula();
  // Reads only: reports each row whose stored stock differs, in id order. Sends no statement
  // that writes, opens no transaction and creates nothing, so an account that may only SELECT
  // can run it.
  Resumo Confere(const std::function<void(const Diferenca&)>& informa);

 private:
  struct Linha {
    std::string id;
    std::string atual;
    std::string novo;
    std::string diferenca;
    bool igual = false;
  };

  // What the queries need to know of the store's tables.
  struct Esquema {
    std::string tipoDoEstoque;  // the stock column's type as a CAST target
    bool idUnico = false;       // produtograde.id has a unique index of its own
  };

  Resumo Percorre(bool grava, const std::function<void(const Diferenca&)>& informa);
  // Writes what a sweep found, a batch of changed items at a time.
  Resumo GravaMudancas(const Varredura& varredura, const std::vector<Mudanca>& mudancas,
                       const Esquema& esquema);
  Esquema LeEsquema();
  // The distinct ids of produtograde, in order; every id checked first.
  std::vector<std::int64_t> Ids();
  // The stock column's type as a CAST target; refuses columns that are not numeric.
  std::string TipoDoEstoque();
  std::vector<Linha> Calcula(std::int64_t primeiro, std::int64_t ultimo, const Esquema& esquema);
  std::string Inventarios(std::int64_t primeiro, std::int64_t ultimo);
  std::int64_t Grava(const std::vector<Linha>& linhas);
  // Runs a batch (its lock, its figures) and writes its figures in one transaction; returns the
  // rows written.
  std::int64_t EmTransacao(const std::function<std::vector<Linha>()>& lote);

  store::Connection& connection_;
  RunView& view_;
  std::size_t lote_;
  LeituraConjunto leitura_;
};

}  // namespace tavrino::recalc
