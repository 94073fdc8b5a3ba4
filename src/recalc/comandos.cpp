#include "recalc/comandos.h"

#include <regex>

#include "recalc/recalculo.h"
#include "store/store_error.h"

namespace tavrino::recalc {

namespace {

[[noreturn]] void RecusaValor(const std::string& valor, const std::string& onde,
                              std::string_view oque, std::string_view tipo) {
  throw store::StoreError(onde + ": " + std::string(oque) + " \"" + valor + "\" não é " +
                          std::string(tipo));
}

}  // namespace

void Monta(store::Query& query, const std::vector<std::string>& lines) {
  query.Close();
  query.SQL().Clear();
  for (const std::string& line : lines) query.SQL().Add(line);
}

void ConfereId(const std::string& valor, const std::string& onde, std::string_view oque) {
  static const std::regex inteiro("-?[0-9]+");
  if (!std::regex_match(valor, inteiro)) RecusaValor(valor, onde, oque, "um número inteiro");
}

std::string QuantidadeSql(const std::string& valor, const std::string& onde,
                          std::string_view oque) {
  static const std::regex numero("-?[0-9]+(\\.[0-9]+)?([eE]-?[0-9]+)?");
  std::string sql = TrocaVirgula(valor);
  if (!sql.empty() && !std::regex_match(sql, numero)) {
    RecusaValor(valor, onde, oque, "um número");
  }
  return sql;
}

}  // namespace tavrino::recalc
