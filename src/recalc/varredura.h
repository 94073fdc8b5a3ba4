#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recalc/comum.h"
#include "recalc/esquema.h"
#include "store/connection.h"

namespace tavrino::recalc {

// An item whose stock changes, both figures in units of the stock column's last decimal place.
// incerto: the new figure is beyond what the sweep computes exactly (a sum past 18 digits, a value
// the stock column cannot hold), or the item's stock moved while a sweep without a snapshot read
// the store (or the item came meanwhile); the server computes it.
struct Mudanca {
  std::int64_t id = 0;
  std::int64_t atual = 0;
  std::int64_t novo = 0;
  bool incerto = false;
};

// The set engine's reading of a whole store: every table it needs read once from start to end,
// the movements joined to their items and added up here, exactly, as whole numbers of the
// smallest decimal place any quantity column holds. Reading tables whole, in the order they are
// stored, costs the same per item at any size, where looking each item's movements up through the
// indexes costs more the larger the store; and a run that finds nothing to change is over once
// the store is read.
//
// Where every table takes transactions, the store is read in one consistent snapshot, which holds
// back no other program. Where some take none (MyISAM), there is no snapshot, and a statement that
// reads a table keeps a point of sale from writing it until the statement is over: each table is
// then read by itself (the documents' headers joined here, not by the server), a stretch of its
// key at a time, so that no read holds a table for more than a moment. The store then moves
// between the reads; what the sweep finds is only which items to compute again, under the
// server's table locks (see MotorConjunto): those whose figure differs, and those whose stock
// moved between the first read of the stocks and a second one after the movements.
//
// It adds up exactly as the grouped query of the batch engine does only for columns whose values
// it reads exactly: whole-number ids and codes; DECIMAL or integer quantities whose widest whole
// part and finest decimals come to at most 14 digits, leaving room for their sums (a sum that runs
// past 18 digits after all is left to the server); DATE dates and TIME times without fractions; a
// DECIMAL stock of at most 18 digits; and a unique produtograde.id; read a table at a time, also
// whole-number codes joining the documents to their headers. Apta says whether the store's
// columns are such; where they are not, the batch engine reads the store.
class Varredura {
 public:
  // instantaneo: the sweep reads in a snapshot of its own; false: a table and a stretch at a time.
  Varredura(store::Connection& connection, RunView& view, bool instantaneo = true);

  // Whether the sweep reads this store exactly (above), by the server's description of its tables.
  bool Apta(const Esquema& esquema);

  // Reads the store (Apta first) and returns the items whose stock changes, in id order; none
  // when a value read is not what the columns promise (a NULL stock, say), and then the batch
  // engine reads the store. The gauge counts the tables read. Sends no statement that writes.
  std::optional<std::vector<Mudanca>> Executa();
  // Under a batch's table locks (a store whose tables take no transactions): the items whose ids
  // meet faixa (" BETWEEN 1 AND 9", " IN (1,5)"), each with its stock as it stands and its figure
  // computed again from every line of its own in every table, as Executa computes it, in one
  // statement that reaches the lines through the item indexes; in id order. None when a value read
  // is not one the sweep reads exactly: the grouped query computes the batch then.
  std::optional<std::vector<Mudanca>> Refaz(const std::string& faixa);
  // The grid items read by Executa.
  std::int64_t Itens() const noexcept { return itens_; }

  // The stock column's text of a figure, as the server writes the column's values.
  std::string Texto(std::int64_t valor) const;
  // A stock as the server wrote it, in units of the column's last decimal place; false when it
  // does not read so.
  bool LeEstoque(std::string_view texto, std::int64_t& valor) const;

 private:
  std::vector<Mudanca> Le();
  // A sum in units of escala_ as a stock in the column's units; false when it is beyond what is
  // computed exactly here (the column cannot hold it, say).
  bool Final(std::int64_t soma, std::int64_t& estoque) const;

  store::Connection& connection_;
  RunView& view_;
  bool instantaneo_;
  const Esquema* esquema_ = nullptr;
  int escalaEstoque_ = 0;    // decimal places of produtograde.qtestoque
  int precisaoEstoque_ = 0;  // its digits
  bool estoqueSemSinal_ = false;
  int escala_ = 0;  // decimal places of the sums: the most any quantity column has
  std::int64_t itens_ = 0;
};

}  // namespace tavrino::recalc
