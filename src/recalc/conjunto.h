#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recalc/comum.h"
#include "recalc/esquema.h"
#include "recalc/falhas.h"
#include "recalc/travas.h"
#include "recalc/varredura.h"
#include "store/connection.h"

namespace tavrino::recalc {

// An item whose stored stock differs from the recomputed one; the values as the server writes
// the stock column's values (its own type and scale). cabe: the recomputed figure fits the stock
// column; otherwise novo and diferenca are the figure and its difference as they are, and coluna
// describes the column.
struct Diferenca {
  std::string id;
  std::string atual;
  std::string novo;
  std::string diferenca;  // novo - atual
  bool cabe = true;
  std::string coluna;  // the stock column's type, as "decimal(12,3) unsigned"
};

// The set engine: the stocks the item-by-item run leaves, computed by grouped queries over each
// movement table for a batch of items at a time, and written only where they change, each item
// once with its final value.
//
// A batch is one transaction that first locks the batch's produtograde rows and only then reads
// their movements: its reads see the store as it stands after the lock (the session's REPEATABLE
// READ takes a transaction's snapshot at its first plain read). A point of sale that inserts a sale
// and decrements an item's stock in one transaction has then either committed before the lock (its
// sale is read, and the value written includes it) or waits for the batch's commit (its sale was
// not read, and its decrement applies to the value written). So no sale is lost or counted twice,
// and no other program ever sees zero or a partial figure.
//
// After a sweep, a batch is the changed items of a stretch of ids: one transaction that locks
// their rows and compares each stock with the one the sweep read. An item whose stock is still
// that one had no sale committed since the sweep's snapshot, so the figure the sweep computed from
// that snapshot holds every sale there is; a sale still to come waits for the lock and applies its
// decrement to the value written. An item whose stock has moved since had a sale (or another
// change) after the snapshot: the batch computes it again, under the lock, as above.
//
// A figure the stock column cannot hold (beyond its digits, or below zero in an unsigned column)
// is never written, nor clipped; nor is one the server refuses (a trigger's exception, a
// constraint): the run writes every other item and then ends with an error that names each such
// item with its figure (and the server's message).
//
// Before it reads, the store's description is checked (see Esquema): every table and column it
// reads is there, items and inventories are named by whole numbers, the stock, inventory count
// and cancelled quantity are numbers. Values are checked before anything is written: every id of
// the item list must be a whole number.
//
// Where a table the run reads takes no transactions (MyISAM), there is no snapshot and no row
// lock. The sweep then reads the store a table and a stretch at a time, without locks, while the
// store moves: it finds only which items to compute again. Each batch of those takes the server's
// table locks (produtograde for writing, the others for reading; TravaCurta, which never waits
// behind another program), computes its items again and writes them, and releases the locks: a
// few milliseconds, the batches sized to take about that long. A point of sale that makes each
// sale whole under table locks has then sold before a batch (its sale is read, and the value
// written includes it) or sells after it (its decrement applies to the value written): no sale is
// lost or counted twice. An item wrong before the run differs from the figure the sweep computes
// and is computed again under the locks; so is every item whose stock moved while the sweep read
// the store (it reads the stocks again after the movements), where a sale that landed between
// the reads of two tables could hide the difference. The batch engine (no sweep) takes the same locks over a stretch of ids at a time.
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
    // Views whose tables could not be known, taken as tables without transactions.
    std::vector<std::string> incertas;
  };

  // Writes the new stocks.
  Resumo Recalcula();
  // Told of each item whose stock Recalcula changed, once its batch is committed; none: nobody.
  Alteracoes* alteracoes = nullptr;
  // Reads only: reports each row whose stored stock differs, in id order. It reads the store as a
  // run does (the sweep where the store's columns allow, in one read-only snapshot), so it costs
  // no more than a run that finds the same. Sends no statement that writes, takes no lock and
  // creates nothing, so an account that may only SELECT can run it.
  Resumo Confere(const std::function<void(const Diferenca&)>& informa);

 private:
  struct Linha {
    std::string id;
    std::string atual;
    std::string novo;
    std::string diferenca;
    bool igual = false;
    bool cabe = true;
    bool gravada = false;  // Grava wrote it
  };

  // A value of produtograde.id: any whole number of a signed or unsigned 64-bit column.
  struct Id {
    bool negativo = false;  // and valor > 0
    std::uint64_t valor = 0;
    bool operator==(const Id&) const = default;
    bool operator<(const Id& outro) const;
    std::string Texto() const;
  };

  // The stock column: the type its figures are computed in (as a CAST target, wide enough to
  // hold any figure exactly to the column's decimal places), and the least and the greatest
  // figure it holds, as SQL numbers (empty for floating-point columns).
  struct Estoque {
    std::string calculo;
    std::string minimo;
    std::string maximo;
    std::string descricao;  // "decimal(12,3) unsigned"
  };

  Resumo Percorre(bool grava, const std::function<void(const Diferenca&)>& informa);
  // Writes what a sweep found, a batch of changed items at a time.
  Resumo GravaMudancas(Varredura& varredura, const std::vector<Mudanca>& mudancas);
  // Under table locks: the batch's items (faixa: the condition on their ids; ids: their list)
  // computed again from the store as it stands.
  std::vector<Linha> Refaz(Varredura& varredura, const std::string& faixa, const std::string& ids);
  // Reports what a sweep found.
  Resumo InformaMudancas(const Varredura& varredura, const std::vector<Mudanca>& mudancas,
                         const std::function<void(const Diferenca&)>& informa);
  // The distinct ids of produtograde, in order; every id checked first.
  std::vector<Id> Ids();
  // The batch's rows: faixa is the condition on their ids (" BETWEEN 1 AND 9", " IN (1,5)").
  std::vector<Linha> Calcula(const std::string& faixa);
  std::string Inventarios(const std::string& faixa);
  // Writes the rows whose stock changes and fits the column; remembers those that do not fit, and
  // those whose figure the server refuses.
  std::int64_t Grava(std::vector<Linha>& linhas);
  static bool RecusaDeUmItem(const store::StoreError& erro);
  // Runs a batch of so many items (its lock, its figures) and writes its figures in one
  // transaction, or under table locks; returns the rows written. Once committed, tells
  // alteracoes of the items written. Its errors stop the run there (CorridaInterrompida).
  std::int64_t EmTransacao(const Parada& onde, std::size_t itens,
                           const std::function<std::vector<Linha>()>& lote);
  // A batch's table locks.
  TravaCurta Trava();
  // Sizes the next batch by the time this one took (under table locks).
  void Mede(std::chrono::steady_clock::duration tempo, std::size_t itens);
  // The error that names the items whose figures were not written, if there were any.
  void Recusas() const;

  store::Connection& connection_;
  RunView& view_;
  std::size_t lote_;
  LeituraConjunto leitura_;
  bool idUnico_ = false;
  // The tables as the server names them.
  Tabelas tabelas_;
  // The tables read that take no transactions. With none, transactions lock rows and give
  // snapshots; otherwise the batches take table locks instead.
  std::vector<std::string> naoTransacionais_;
  bool Transacoes() const { return naoTransacionais_.empty(); }
  // Items in the next batch: lote_, or, under table locks, as many as take kTempoDoLote.
  std::size_t lotePorTempo_ = kLote;
  Estoque estoque_;
  std::vector<Linha> foraDaColuna_;
  // An item whose figure the server refused, with its message.
  struct Recusada {
    Linha linha;
    std::string motivo;
  };
  std::vector<Recusada> recusadas_;
};

}  // namespace tavrino::recalc
