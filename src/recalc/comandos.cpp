/*
 * Builds statement texts, checks the values that go into them, and tracks the stock those
 * statements should leave. The checks consume a string_view from the front piece by piece, and a
 * value passes only when nothing is left over. EstoqueCalculado needs Zera first, which fixes the
 * column's decimal places; Atribui and Soma then follow each statement.
 */
#include "recalc/comandos.h"

#include <algorithm>
#include <optional>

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

// Takes "-12"; refuses "", "-", "+5" and "12.0". Length is not limited, so a caller that needs 64
// bits checks the range itself.
bool EhInteiro(std::string_view valor) {
  TiraSinal(valor);
  return TiraDigitos(valor) && valor.empty();
}

// Each part that is begun needs digits: "-3.5E-2" passes, while ".5", "5." and "1E+5" do not.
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
  if (!message.empty()) message.append(": ");
  message.append(oque).append(" \"").append(valor).append("\" não é ").append(tipo);
  throw store::StoreError(message);
}

void ConfereId(const std::string& valor, std::string_view onde, std::string_view oque) {
  if (!EhInteiro(valor)) RecusaValor(valor, onde, oque, "um número inteiro");
}

// The comma is replaced before the check, so "3,5" gives "3.5", but "1.234,5" becomes "1.234.5"
// and is refused; the error quotes the value as it was read.
std::string QuantidadeSql(const std::string& valor, std::string_view onde, std::string_view oque) {
  std::string sql = TrocaVirgula(valor);
  if (!sql.empty() && !EhNumero(sql)) RecusaValor(valor, onde, oque, "um número");
  return sql;
}

void EstoqueCalculado::Zera(int escala) {
  conhecido_ = escala >= 0 && escala < store::kExactDigits;
  valor_ = store::ExactDecimal{0, escala};
}

// Keeps the column's places and the unknown state: once a figure is unknown, only Zera can make it
// known again.
void EstoqueCalculado::Atribui(std::string_view literal) {
  valor_.units = 0;
  Soma(literal, 1);
}

// The server adds exactly, then rounds the sum to the column's decimal places, halves away from
// zero, as it stores a DECIMAL.
void EstoqueCalculado::Soma(std::string_view literal, int sinal) {
  const std::optional<store::ExactDecimal> parcela = store::ReadExactDecimal(literal);
  const int casas = parcela ? std::max(parcela->places, valor_.places) : 0;
  store::ExactDecimal::Units atual = 0, somada = 0, soma = 0;
  // The order matters: an unknown figure or too many places must stop here before PowerOfTen is
  // asked for a power out of range.
  if (!conhecido_ || !parcela || casas > store::kExactDigits ||
      __builtin_mul_overflow(valor_.units, store::PowerOfTen(casas - valor_.places), &atual) ||
      __builtin_mul_overflow(sinal * parcela->units, store::PowerOfTen(casas - parcela->places),
                             &somada) ||
      __builtin_add_overflow(atual, somada, &soma)) {
    conhecido_ = false;
    return;
  }
  // Column with 2 places, 1.00 + 0.125: at 3 places the sum is 1125, escala 10, so 112 remainder
  // 5, rounded to 113 (1.13). The remainder takes the sum's sign, so -1125 gives -113.
  const store::ExactDecimal::Units escala = store::PowerOfTen(casas - valor_.places);
  const store::ExactDecimal::Units resto = soma % escala;
  valor_.units = soma / escala;
  if ((resto < 0 ? -resto : resto) * 2 >= escala && escala > 1) valor_.units += soma < 0 ? -1 : 1;
}

}  // namespace tavrino::recalc
