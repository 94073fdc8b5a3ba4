// The CSV file as a spreadsheet set up for Brazil reads it: LibreOffice, headless, opens it with
// Portuguese (Brazil) as the language of its figures and writes what it read as a flat
// OpenDocument file, whose cells say their type and value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "historico/consultas.h"
#include "historico/csv.h"
#include "temp_folder.h"

namespace tavrino::historico {
namespace {

using Celulas = std::vector<std::string>;

// Each row's cells as "type value" ("float -3", "date 2024-03-15"); an empty cell "".
std::vector<Celulas> Linhas(const std::string& fods) {
  static const std::regex linha(R"x(<table:table-row[^>]*>([\s\S]*?)</table:table-row>)x");
  static const std::regex celula(
      R"x(<table:table-cell([^>]*?)(/>|>([\s\S]*?)</table:table-cell>))x");
  static const std::regex tipo(R"x(office:value-type="(\w+)")x");
  static const std::regex valor(R"x(office:(?:date-|time-)?value="([^"]+)")x");
  static const std::regex texto(R"x(<text:p>([^<]*)</text:p>)x");
  std::vector<Celulas> linhas;
  for (std::sregex_iterator l(fods.begin(), fods.end(), linha), fim; l != fim; ++l) {
    const std::string corpo = (*l)[1];
    Celulas celulas;
    for (std::sregex_iterator c(corpo.begin(), corpo.end(), celula); c != fim; ++c) {
      const std::string atributos = (*c)[1];
      const std::string conteudo = (*c)[3];
      std::smatch t, v;
      if (!std::regex_search(atributos, t, tipo)) {
        celulas.push_back("");
      } else if (std::regex_search(atributos, v, valor)) {
        celulas.push_back(t[1].str() + " " + v[1].str());
      } else {
        std::smatch p;
        celulas.push_back(t[1].str() + " " +
                          (std::regex_search(conteudo, p, texto) ? p[1].str() : std::string()));
      }
    }
    linhas.push_back(celulas);
  }
  return linhas;
}

TEST(Planilha, ASpreadsheetSetUpForBrazilReadsNumbersDatesAndTimes) {
  tavrino::testing::TempFolder pasta("planilha");
  const std::string csv = (pasta.Path() / "itens.csv").string();
  const std::int64_t quando = *InicioDoDia("15/03/2024") + (14 * 3600 + 5) * 1000;
  {
    std::ofstream saida(csv, std::ios::binary);
    const Loja loja{"127.0.0.1", 3306, "lumiera"};
    EscreveCsv(saida, {{7, quando, "105", "-3.000", "12.500", loja},
                       {7, quando, "106", "", "1.000", loja},
                       {8, quando + 86'400'000, "107", "1234.5", "2", loja}});
  }
  // ';' (59) between fields, '"' (34) around them, UTF-8 (76), from the first line, each column
  // as its values read, in Portuguese (Brazil) (1046).
  const std::string comando =
      "soffice -env:UserInstallation=file://" + (pasta.Path() / "perfil").string() +
      " --headless --infilter=CSV:59,34,76,1,,1046 --convert-to fods --outdir " +
      pasta.Path().string() + " " + csv + " >" + (pasta.Path() / "soffice.log").string() + " 2>&1";
  ASSERT_EQ(std::system(comando.c_str()), 0) << "LibreOffice (scripts/setup.sh installs it)";
  std::ifstream lido(pasta.Path() / "itens.fods");
  std::stringstream fods;
  fods << lido.rdbuf();
  EXPECT_EQ(Linhas(fods.str()),
            (std::vector<Celulas>{
                {"string Corrida", "string Data", "string Hora", "string Item",
                 "string Estoque antes", "string Estoque depois", "string Diferença"},
                {"float 7", "date 2024-03-15", "time PT14H00M05S", "float 105", "float -3",
                 "float 12.5", "float 15.5"},
                {"float 7", "date 2024-03-15", "time PT14H00M05S", "float 106", "", "float 1", ""},
                {"float 8", "date 2024-03-16", "time PT14H00M05S", "float 107", "float 1234.5",
                 "float 2", "float -1232.5"},
            }));
}

}  // namespace
}  // namespace tavrino::historico
