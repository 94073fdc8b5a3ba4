#include "recalc/comandos.h"

#include <algorithm>

#include "recalc/comum.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

// Skips a run of digits at the front of text; false when there is none.
bool TiraDigitos(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

void TiraSinal(std::string_view& text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
}

}  // namespace

void Monta(store::Query& query, std::vector<std::string> lines) {
  query.Close();
  query.SQL().Clear();
  for (std::string& line : lines) query.SQL().Add(std::move(line));
}

bool EhInteiro(std::string_view valor) {
  TiraSinal(valor);
  return TiraDigitos(valor) && valor.empty();
}

bool EhNumero(std::string_view valor) {
  TiraSinal(valor);
  if (!TiraDigitos(valor)) return false;
  if (!valor.empty() && valor.front() == '.') {
    valor.remove_prefix(1);
    if (!TiraDigitos(valor)) return false;
  }
  if (!valor.empty() && (valor.front() == 'E' || valor.front() == 'e')) {
    valor.remove_prefix(1);
    TiraSinal(valor);
    if (!TiraDigitos(valor)) return false;
  }
  return valor.empty();
}

void RecusaValor(std::string_view valor, std::string_view onde, std::string_view oque,
                 std::string_view tipo) {
  std::string message(onde);
  message.append(": ").append(oque).append(" \"").append(valor).append("\" não é ").append(tipo);
  throw store::StoreError(message);
}

void ConfereId(const std::string& valor, std::string_view onde, std::string_view oque) {
  if (!EhInteiro(valor)) RecusaValor(valor, onde, oque, "um número inteiro");
}

std::string QuantidadeSql(const std::string& valor, std::string_view onde, std::string_view oque) {
  std::string sql = TrocaVirgula(valor);
  if (!sql.empty() && !EhNumero(sql)) RecusaValor(valor, onde, oque, "um número");
  return sql;
}

namespace {

constexpr int kDigitosExatos = 36;

}  // namespace

void EstoqueCalculado::Zera(int escala) {
  conhecido_ = escala >= 0 && escala <= kDigitosExatos / 2;
  escala_ = escala;
  valor_ = 0;
}

void EstoqueCalculado::Atribui(std::string_view literal) {
  valor_ = 0;
  Soma(literal, 1);
}

// The server adds exactly, then rounds the sum to the column's decimal places, halves away from
// zero, as it stores a DECIMAL.
void EstoqueCalculado::Soma(std::string_view literal, int sinal) {
  Inteiro parcela = 0;
  int casas = 0;
  if (!conhecido_ || !Le(literal, parcela, casas)) {
    conhecido_ = false;
    return;
  }
  // The sum at the finer of the two places, then rounded to the column's.
  const auto potencia = [](int expoente) {
    Inteiro p = 1;
    for (int i = 0; i < expoente; ++i) p *= 10;
    return p;
  };
  const Inteiro escala = potencia(std::max(casas - escala_, 0));
  Inteiro soma = 0;
  if (__builtin_mul_overflow(valor_, escala, &soma) ||
      __builtin_add_overflow(soma, sinal * parcela * potencia(std::max(escala_ - casas, 0)),
                             &soma)) {
    conhecido_ = false;
    return;
  }
  Inteiro resultado = soma / escala;
  const Inteiro resto = soma % escala;
  if ((resto < 0 ? -resto : resto) * 2 >= escala && escala > 1) resultado += soma < 0 ? -1 : 1;
  valor_ = resultado;
}

// A plain number "[-]digits[.digits]" as a whole number of units of its last decimal place, and
// its decimal places.
bool EstoqueCalculado::Le(std::string_view literal, Inteiro& valor, int& casas) const {
  const bool negativo = !literal.empty() && literal.front() == '-';
  if (negativo) literal.remove_prefix(1);
  const std::size_t ponto = literal.find('.');
  const std::string_view inteira = literal.substr(0, ponto);
  const std::string_view fracao =
      ponto == std::string_view::npos ? std::string_view() : literal.substr(ponto + 1);
  const auto digitos = [](std::string_view parte) {
    return parte.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (inteira.empty() || !digitos(inteira) || !digitos(fracao) ||
      inteira.size() + std::max(fracao.size(), static_cast<std::size_t>(escala_)) >
          kDigitosExatos) {
    return false;
  }
  valor = 0;
  for (const char c : inteira) valor = valor * 10 + (c - '0');
  for (const char c : fracao) valor = valor * 10 + (c - '0');
  if (negativo) valor = -valor;
  casas = static_cast<int>(fracao.size());
  return true;
}

std::string EstoqueCalculado::Texto() const {
  Inteiro valor = valor_ < 0 ? -valor_ : valor_;
  std::string digitos;
  do {
    digitos.insert(digitos.begin(), static_cast<char>('0' + static_cast<int>(valor % 10)));
    valor /= 10;
  } while (valor != 0);
  const auto escala = static_cast<std::size_t>(escala_);
  if (digitos.size() <= escala) digitos.insert(0, escala + 1 - digitos.size(), '0');
  if (escala > 0) digitos.insert(digitos.size() - escala, 1, '.');
  return valor_ < 0 ? "-" + digitos : digitos;
}

}  // namespace tavrino::recalc
