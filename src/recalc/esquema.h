#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/connection.h"

namespace tavrino::recalc {

// A column of the store as the server describes it.
struct Coluna {
  std::string tipo;      // the server's DATA_TYPE, in lower case: "int", "decimal", "varchar"...
  std::string completo;  // its COLUMN_TYPE: "decimal(12,3) unsigned"
  int precisao = 0;      // digits of a number column
  int escala = 0;        // its decimal places
  int fracao = 0;        // decimal places of the seconds of a time column
  bool semSinal = false;

  // A type of whole numbers only: the integer types, and DECIMAL without decimal places.
  bool Inteira() const;
  bool Numerica() const;
};

// The store's tables and columns that the set engine and the check read, as the server describes
// them, read before any row: every one of them is there, the columns that hold items and
// inventory codes hold whole numbers, and the quantities that are read one at a time (the
// inventory count, the cancelled quantity) and the stock are numbers. Otherwise it raises
// StoreError naming the table or column and, where the statement engine reads the store, the way
// out.
class Esquema {
 public:
  static Esquema Le(store::Connection& connection);

  // A column read; the name as the statements write it.
  const Coluna& Col(const char* tabela, const char* coluna) const;
  // The server's estimate of a table's rows, a little more; 0 without one.
  std::int64_t Linhas(const char* tabela) const;
  // The tables read that take no transactions (MyISAM and the like), as the statements name them.
  const std::vector<std::string>& NaoTransacionais() const { return naoTransacionais_; }
  // produtograde.id has a unique index of its own.
  bool IdUnico() const { return idUnico_; }

 private:
  std::map<std::string, Coluna> colunas_;       // by "tabela.coluna" in lower case
  std::map<std::string, std::int64_t> linhas_;  // by table, in lower case
  std::vector<std::string> naoTransacionais_;
  bool idUnico_ = false;
};

// The tables a run reads (either engine, and the check), as the statements name them.
const std::vector<const char*>& TabelasLidas();

}  // namespace tavrino::recalc
