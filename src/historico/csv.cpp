/*
 * Writes tables straight to a stream, one field at a time. Figures pass first through Numero and
 * then through Campo, since the comma must be in place before the field is quoted. EscreveCsv
 * works out the difference of each change as it writes; EscreveTabelaCsv takes its cells ready
 * made.
 */
#include "historico/csv.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "historico/decimal.h"

namespace tavrino::historico {

namespace {

// A field as it is written: in double quotes, its quotes doubled, where it holds a separator, a
// quote or a line break.
std::string Campo(std::string_view texto) {
  // A field with none of these goes out as it is; a"b becomes "a""b".
  if (texto.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(texto);
  std::string campo = "\"";
  for (const char c : texto) {
    campo += c;
    if (c == '"') campo += '"';
  }
  return campo + "\"";
}

// A number with the decimal comma.
std::string Numero(std::string texto) {
  std::replace(texto.begin(), texto.end(), '.', ',');
  return texto;
}

}  // namespace

void EscreveCsv(std::ostream& saida, const std::vector<AlteracaoLida>& alteracoes, bool comLoja) {
  saida << "\xEF\xBB\xBF"
        << (comLoja ? "Corrida;Data;Hora;Loja;Item;Estoque antes;Estoque depois;Diferença\r\n"
                    : "Corrida;Data;Hora;Item;Estoque antes;Estoque depois;Diferença\r\n");
  for (const AlteracaoLida& a : alteracoes) {
    saida << a.corrida << ';' << Data(a.inicio) << ';' << Hora(a.inicio) << ';';
    if (comLoja) saida << Campo(a.loja.Texto()) << ';';
    // Diferenca gets the stored texts, before Numero puts in commas it could not read. With a NULL
    // stock before, the difference is an empty field.
    saida << Campo(a.item) << ';' << Campo(Numero(a.antes)) << ';' << Campo(Numero(a.depois)) << ';'
          << Campo(Numero(Diferenca(a.antes, a.depois))) << "\r\n";
  }
}

void EscreveTabelaCsv(std::ostream& saida, const std::vector<std::string>& titulos,
                      const std::vector<std::vector<std::string>>& linhas,
                      const std::vector<bool>& numeros) {
  const auto linha = [&](const std::vector<std::string>& celulas, bool cabecalho) {
    for (std::size_t i = 0; i < celulas.size(); ++i) {
      if (i > 0) saida << ';';
      // Headings keep their points, and columns beyond the end of numeros count as text.
      const bool numero = !cabecalho && i < numeros.size() && numeros[i];
      saida << Campo(numero ? Numero(celulas[i]) : celulas[i]);
    }
    saida << "\r\n";
  };
  saida << "\xEF\xBB\xBF";
  linha(titulos, true);
  for (const auto& celulas : linhas) linha(celulas, false);
}

}  // namespace tavrino::historico
