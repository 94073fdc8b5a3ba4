#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "historico/consultas.h"

namespace tavrino::historico {

// Writes changed items as a CSV file that opens right in a spreadsheet set up for Brazil: UTF-8
// with a byte-order mark, ';' between fields, a decimal comma, dates as dd/mm/aaaa, CR LF at
// each line's end, a heading line. A line per item: its run's number, date and time, the item,
// its stock before and after, and the difference; comLoja: the run's store after its time (items
// of several stores).
void EscreveCsv(std::ostream& saida, const std::vector<AlteracaoLida>& alteracoes,
                bool comLoja = false);

// Any table in the same form: the heading line, then a line per row, each cell as given but in
// the columns marked in numeros, whose figures take the decimal comma.
void EscreveTabelaCsv(std::ostream& saida, const std::vector<std::string>& titulos,
                      const std::vector<std::vector<std::string>>& linhas,
                      const std::vector<bool>& numeros);

}  // namespace tavrino::historico
