#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/query.h"

namespace tavrino::recalc {

// Closes the statement object and gives it these lines, in order, as its new text.
void Monta(store::Query& query, const std::vector<std::string>& lines);

// Values read from the store go into statement texts as they read, so each is checked first. A
// value that fails ends the run with the error "<onde>: <oque> "<valor>" não é um número".

// An id must be a whole number: an optional minus and digits.
void ConfereId(const std::string& valor, const std::string& onde, std::string_view oque);

// Returns the quantity as it goes into SQL: TrocaVirgula of the value, which must then read as a
// plain number (optional minus, digits, optional point and digits, optional exponent). An empty
// value (a NULL in the store) means no quantity and gives the empty text.
std::string QuantidadeSql(const std::string& valor, const std::string& onde, std::string_view oque);

}  // namespace tavrino::recalc
