#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/number_text.h"

// Arithmetic on stock figures as the server writes a column's values ("-3.500", "12"): exact,
// the result with as many decimals as the more precise of its figures, for figures of up to 36
// digits (store::ExactDecimal); approximate (15 significant digits) beyond that and in exponent
// form (a FLOAT column).

namespace tavrino::historico {

// depois - antes; empty when either is empty (a NULL stock) or no number.
std::string Diferenca(std::string_view antes, std::string_view depois);

// A sum of such differences.
class Soma {
 public:
  // Adds depois - antes; a NULL or no number adds nothing.
  void Adiciona(std::string_view antes, std::string_view depois);
  std::string Texto() const;
  double Real() const;

 private:
  bool exata_ = true;
  store::ExactDecimal valor_;
  double real_ = 0;
};

}  // namespace tavrino::historico
