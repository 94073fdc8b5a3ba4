#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recalc/esquema.h"
#include "store/connection.h"
#include "store/store_error.h"

// The ledger of a grid item ("Por que este estoque?"): its latest count, then every document that
// moved it, with a running balance, read from the store's current data by the very rules both
// engines follow, and, on request, the documents that do not count, each with its reason. Read
// only: no statement that writes, no lock of any kind, so an account that may only SELECT can
// read it, and a ledger opened during a run waits for nothing.

namespace tavrino::recalc {

// What a line of the ledger is.
enum class TipoDoExtrato { Inventario, Entrada, Troca, PedidoCancelado, Pedido };

// "inventário", "entrada", "troca", "pedido cancelado", "pedido".
const char* NomeDoTipo(TipoDoExtrato tipo);

struct LinhaDoExtrato {
  TipoDoExtrato tipo = TipoDoExtrato::Entrada;
  std::string data;        // as the server writes the date ("2024-03-10"); empty: none
  std::string hora;        // "14:00:00"; empty: none
  std::string documento;   // the invoice's numtransent, the exchange's CodItemTr, the order's numped
  std::string quantidade;  // with the sign it has on the stock, in the column's decimals; empty:
                           // none (an empty quantity, a count without quantity)
  bool conta = true;
  std::string saldo;   // the running balance after the line (counting lines only)
  std::string motivo;  // why it does not count, in plain Portuguese
};

// The count the ledger starts from.
struct InventarioDoExtrato {
  std::string codigo;
  std::string descricao;  // empty where cadInventGrade has no descricao
  std::string data;
  std::string hora;
  std::string quantidade;  // the counted quantity; empty: a count line without quantity
};

struct Explicacao {
  std::string id;
  std::string produto;  // produtograde.codproduto, tamanho and cor (empty where the store
  std::string tamanho;  // lacks the column)
  std::string cor;
  std::string gravado;      // the stock the store holds, as the server writes it; empty: NULL
  std::string recalculado;  // the figure a run writes now: the last balance
  std::string diferenca;    // recalculado - gravado; empty when gravado is
  int casas = 0;            // the stock column's decimal places
  std::optional<InventarioDoExtrato> inventario;
  // Oldest first; the count (when there is one) among them as an Inventario line, its balance
  // its count. Only the counting lines unless the ledger was asked with the others.
  std::vector<LinhaDoExtrato> linhas;
  // The stock held equals the figure recomputed.
  bool certo = false;
};

// One grid item of a product, as the product's grid lists it.
struct ItemDoProduto {
  std::string id;
  std::string tamanho;
  std::string cor;
  std::string gravado;
  std::string recalculado;
  std::string diferenca;
  bool certo = false;
};

// A figure of a ledger, exact where the store's values read so (extrato.cpp).
struct ValorDoExtrato;

// An item or a product the store does not hold.
class NaoEncontrado : public store::StoreError {
 public:
  using store::StoreError::StoreError;
};

// Reads ledgers of one store. Each ledger (and each product's grid) is read in one consistent
// snapshot where the tables take transactions (a read-only transaction, rolled back), which
// holds back no other program.
class Extrato {
 public:
  explicit Extrato(store::Connection& connection);

  // The item's ledger; todas: with the lines that do not count. Raises NaoEncontrado for an id
  // produtograde does not hold.
  Explicacao Item(const std::string& id, bool todas = false);
  // The product's grid, by id. Raises NaoEncontrado for a code without items.
  std::vector<ItemDoProduto> Produto(const std::string& codigo);

 private:
  void Prepara();
  // soFigura: the head and the figure only, without the lines.
  Explicacao Le(const std::string& id, bool todas, bool soFigura = false);
  Explicacao Conclui(Explicacao& e, const ValorDoExtrato& saldo) const;

  store::Connection& connection_;
  bool preparado_ = false;
  Tabelas tabelas_;
  // The store's own columns the engines never read.
  bool temProduto_ = false;
  bool temTamanho_ = false;
  bool temCor_ = false;
  bool temDescricao_ = false;
  bool temNumpedCancelado_ = false;
  int casas_ = 0;  // the stock column's decimal places; -1: a floating column
};

}  // namespace tavrino::recalc
