#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recalc/comandos.h"
#include "recalc/comum.h"
#include "recalc/esquema.h"
#include "store/connection.h"
#include "store/query.h"

namespace tavrino::recalc {

// The statement engine: every grid item recomputed from scratch, one statement at a time, on the
// window's statement objects, with the run state of the item being processed. Each item is one
// transaction, or, where some table takes none (a view as the tables under it), a statement at a
// time (see RecalculaGrade).
// Before the first item, the tables the run reads are looked up (Tabelas), with the engines that
// keep them: a table the store lacks or the account may not read ends the run before it writes
// anything, and tables the server names in other letters are named so.
class MotorComandos {
 public:
  MotorComandos(store::Connection& connection, RunView& view);

  // One run over every grid item (the button's click body); returns the items recomputed.
  std::int64_t btnIniciarClick();
  // The tables as the run looked them up before it chose this engine, used by the next run in
  // place of looking them up again.
  void UsaTabelas(const Tabelas& tabelas, const Transacoes& transacoes);
  // The views of the last run whose tables could not be known (each item took a transaction).
  const std::vector<std::string>& Incertas() const { return transacoes_.incertas; }
  // Looks up the item's latest inventory and leaves it in the run state.
  void AchaInventario(const std::string& id);
  // Closes the statement object and gives it these lines as its new text, each table named as the
  // server has it (recalc::Monta).
  void Monta(store::Query& query, std::vector<std::string> lines) const;

  // Run state: the inventory baseline of the item being processed.
  std::string DataInventario;
  std::string HoraInventario;
  std::string QtDigitada;
  // The stock the item's statements have left so far, as the server figures it.
  EstoqueCalculado EstoqueEscrito;

  store::Connection& UniConnection1;
  store::Query UniQuery1;
  store::Query qryInvetario;
  store::Query qryEu;
  store::Query qryRotina;
  // Reads the item's stock before its zeroing (and after its last statement, where the figure
  // written is not known otherwise).
  store::Query qryEstoque;

  // Told of each item whose stock changed, once committed; none: nobody.
  Alteracoes* alteracoes = nullptr;

 private:
  // primeira: the run's first item, with none saved before it.
  void RecalculaGrade(const std::string& id, bool primeira);
  // The item's stocks, one per produtograde row of the id (a table without a key may hold
  // several); paraAlterar: a locking read, which holds the rows until the commit. escala: the
  // stock column's decimal places, -1 when it is not DECIMAL.
  std::vector<std::string> LeEstoques(const std::string& id, bool paraAlterar,
                                      int* escala = nullptr);
  void AplicaInventario(const std::string& id);
  // Brings the stock of one grid item up to date after its zeroing and baseline: adds its
  // purchase-invoice entries, its exchanges and (only with an inventory baseline) its cancelled
  // orders, and subtracts its sales orders. With a baseline only movements at or after the
  // inventory's date and time count. Each pass sends one query on qryEu and one update on
  // qryRotina per result row. (movimentos.cpp)
  void PassaMovimentos(const std::string& id);

  RunView& view_;
  // The tables as the server names them, read at the run's start.
  Tabelas tabelas_;
  Transacoes transacoes_;
  // Some table read takes no transactions: no transaction statements (see RecalculaGrade).
  bool semTransacoes_ = false;
  // UsaTabelas handed the look-up over.
  bool lidas_ = false;
};

}  // namespace tavrino::recalc
