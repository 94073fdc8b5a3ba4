#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/number_text.h"
#include "store/query.h"

namespace tavrino::recalc {

// Closes the statement object and gives it these lines, in order, as its new text.
void Monta(store::Query& query, std::vector<std::string> lines);

// Values read from the store go into statement texts as they read, so each is checked first.

// A whole number: an optional minus and digits.
bool EhInteiro(std::string_view valor);
// A plain number: an optional minus, digits, optionally a point and digits, optionally an
// exponent (E or e, an optional minus, digits).
bool EhNumero(std::string_view valor);

// Ends the run with the error "<onde>: <oque> "<valor>" não é <tipo>" (without "<onde>: " when
// onde is empty).
[[noreturn]] void RecusaValor(std::string_view valor, std::string_view onde, std::string_view oque,
                              std::string_view tipo);

// Refuses an id that is no whole number.
void ConfereId(const std::string& valor, std::string_view onde, std::string_view oque);

// The stock an item's statements leave in a DECIMAL column, figured as the server figures it:
// each statement's result rounded to the column's decimal places, halves away from zero. Exact
// for plain literals (store::ReadExactDecimal); anything else (a column of another type, a
// literal in exponent form, larger figures) leaves it unknown.
class EstoqueCalculado {
 public:
  // The zeroing, in a column of so many decimal places (-1: not a DECIMAL column).
  void Zera(int escala);
  // "set qtestoque=literal", and "set qtestoque=qtestoque+literal" (sinal 1) or "-" (sinal -1).
  void Atribui(std::string_view literal);
  void Soma(std::string_view literal, int sinal);
  void Desconhece() { conhecido_ = false; }
  bool Conhecido() const { return conhecido_; }
  // The figure as the server writes the column's values ("-3.500").
  std::string Texto() const { return store::ExactDecimalText(valor_); }

 private:
  bool conhecido_ = false;
  store::ExactDecimal valor_;  // with the column's places
};

// Returns the quantity as it goes into SQL: TrocaVirgula of the value, which must then read as a
// plain number. An empty value (a NULL in the store) means no quantity and gives the empty text.
std::string QuantidadeSql(const std::string& valor, std::string_view onde, std::string_view oque);

}  // namespace tavrino::recalc
