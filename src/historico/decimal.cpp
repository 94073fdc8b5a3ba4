/*
 * Subtracts and adds stock figures given as text, carrying an exact decimal and a double side by
 * side. Le reads both, Mais combines both, and Texto prints the exact one if it is there. Soma
 * keeps its total between calls; once a sum is no longer exact, the total stays approximate.
 */
#include "historico/decimal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavrino::historico {

namespace {

// A figure, exactly where it reads so, and approximately always.
struct Figura {
  std::optional<store::ExactDecimal> exata;
  double real = 0;
};

bool Le(std::string_view texto, Figura& figura) {
  // strtod needs a terminating zero, which a string_view need not have.
  const std::string copia(texto);
  char* fim = nullptr;
  figura.real = std::strtod(copia.c_str(), &fim);
  figura.exata = store::ReadExactDecimal(texto);
  return !copia.empty() && fim == copia.c_str() + copia.size();
}

// a + sinal × b, exactly where both are exact and the sum fits.
Figura Mais(const Figura& a, const Figura& b, int sinal) {
  Figura resultado;
  resultado.real = a.real + sinal * b.real;
  if (!a.exata || !b.exata) return resultado;
  // Both are brought to the larger number of places: 1.5 - 0.25 becomes 150 - 25 = 125 with 2
  // places, or 1.25. On overflow only the double remains.
  const int casas = std::max(a.exata->places, b.exata->places);
  store::ExactDecimal::Units x = 0, y = 0, soma = 0;
  if (casas <= store::kExactDigits &&
      !__builtin_mul_overflow(a.exata->units, store::PowerOfTen(casas - a.exata->places), &x) &&
      !__builtin_mul_overflow(sinal * b.exata->units, store::PowerOfTen(casas - b.exata->places),
                              &y) &&
      !__builtin_add_overflow(x, y, &soma)) {
    resultado.exata = store::ExactDecimal{soma, casas};
  }
  return resultado;
}

std::string Texto(const Figura& figura) {
  if (figura.exata) return store::ExactDecimalText(*figura.exata);
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.15g", figura.real);
  return texto;
}

}  // namespace

std::string Diferenca(std::string_view antes, std::string_view depois) {
  Figura a, d;
  if (!Le(antes, a) || !Le(depois, d)) return {};
  return Texto(Mais(d, a, -1));
}

void Soma::Adiciona(std::string_view antes, std::string_view depois) {
  Figura a, d;
  // A change with an unreadable or empty side leaves the total as it was.
  if (!Le(antes, a) || !Le(depois, d)) return;
  Figura atual;
  if (exata_) atual.exata = valor_;
  atual.real = real_;
  const Figura soma = Mais(atual, Mais(d, a, -1), 1);
  exata_ = soma.exata.has_value();
  if (soma.exata) valor_ = *soma.exata;
  real_ = soma.real;
}

std::string Soma::Texto() const {
  Figura figura;
  if (exata_) figura.exata = valor_;
  figura.real = real_;
  // Qualified because the plain name would find this method.
  return historico::Texto(figura);
}

double Soma::Real() const {
  return real_;
}

}  // namespace tavrino::historico
