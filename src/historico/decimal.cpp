#include "historico/decimal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrino::historico {

namespace {

__extension__ using Inteiro = __int128;

constexpr int kDigitos = 36;

// A figure: valor × 10^-escala when exato, else real.
struct Figura {
  bool exata = true;
  Inteiro valor = 0;
  int escala = 0;
  double real = 0;
};

bool Le(std::string_view texto, Figura& figura) {
  if (texto.empty()) return false;
  std::string_view resto = texto;
  const bool negativo = resto.front() == '-';
  if (negativo) resto.remove_prefix(1);
  const std::size_t ponto = resto.find('.');
  const std::string_view inteira = resto.substr(0, ponto);
  const std::string_view fracao =
      ponto == std::string_view::npos ? std::string_view() : resto.substr(ponto + 1);
  const auto digitos = [](std::string_view parte) {
    return parte.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string copia(texto);
  char* fim = nullptr;
  figura.real = std::strtod(copia.c_str(), &fim);
  if (inteira.empty() || !digitos(inteira) || !digitos(fracao) ||
      inteira.size() + fracao.size() > kDigitos) {
    // Exponent form, or beyond what is added up exactly here.
    figura.exata = false;
    return fim != nullptr && fim == copia.c_str() + copia.size();
  }
  figura.valor = 0;
  for (const char c : inteira) figura.valor = figura.valor * 10 + (c - '0');
  for (const char c : fracao) figura.valor = figura.valor * 10 + (c - '0');
  if (negativo) figura.valor = -figura.valor;
  figura.escala = static_cast<int>(fracao.size());
  return true;
}

Inteiro Potencia10(int expoente) {
  Inteiro p = 1;
  for (int i = 0; i < expoente; ++i) p *= 10;
  return p;
}

// a + sinal × b, exactly where both are exact and the sum fits.
Figura Mais(const Figura& a, const Figura& b, int sinal) {
  Figura resultado;
  resultado.real = a.real + sinal * b.real;
  const int escala = std::max(a.escala, b.escala);
  if (!a.exata || !b.exata || escala > kDigitos) {
    resultado.exata = false;
    return resultado;
  }
  Inteiro x = 0, y = 0, soma = 0;
  if (__builtin_mul_overflow(a.valor, Potencia10(escala - a.escala), &x) ||
      __builtin_mul_overflow(b.valor, Potencia10(escala - b.escala) * sinal, &y) ||
      __builtin_add_overflow(x, y, &soma)) {
    resultado.exata = false;
    return resultado;
  }
  resultado.valor = soma;
  resultado.escala = escala;
  return resultado;
}

std::string Texto(const Figura& figura) {
  if (!figura.exata) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%.15g", figura.real);
    return texto;
  }
  Inteiro valor = figura.valor < 0 ? -figura.valor : figura.valor;
  std::string digitos;
  do {
    digitos.insert(digitos.begin(), static_cast<char>('0' + static_cast<int>(valor % 10)));
    valor /= 10;
  } while (valor != 0);
  const auto escala = static_cast<std::size_t>(figura.escala);
  if (digitos.size() <= escala) digitos.insert(0, escala + 1 - digitos.size(), '0');
  if (escala > 0) digitos.insert(digitos.size() - escala, 1, '.');
  return figura.valor < 0 ? "-" + digitos : digitos;
}

}  // namespace

std::string Diferenca(std::string_view antes, std::string_view depois) {
  Figura a, d;
  if (!Le(antes, a) || !Le(depois, d)) return {};
  return Texto(Mais(d, a, -1));
}

void Soma::Adiciona(std::string_view antes, std::string_view depois) {
  Figura a, d;
  if (!Le(antes, a) || !Le(depois, d)) return;
  Figura atual;
  atual.exata = !aproximada_;
  atual.valor = valor_;
  atual.escala = escala_;
  atual.real = real_;
  const Figura soma = Mais(atual, Mais(d, a, -1), 1);
  aproximada_ = !soma.exata;
  valor_ = soma.valor;
  escala_ = soma.escala;
  real_ = soma.real;
}

std::string Soma::Texto() const {
  Figura figura;
  figura.exata = !aproximada_;
  figura.valor = valor_;
  figura.escala = escala_;
  figura.real = real_;
  return historico::Texto(figura);
}

double Soma::Real() const {
  return real_;
}

}  // namespace tavrino::historico
