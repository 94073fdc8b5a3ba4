// The CSV file as a spreadsheet set up for Brazil reads it: LibreOffice, headless, opens it with
// Portuguese (Brazil) as the language of its figures and writes what it read as a flat
// OpenDocument file, whose cells say their type and value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
  // Equal cells side by side are written once, with how many they are.
  static const std::regex repetidas(R"x(table:number-columns-repeated="(\d+)")x");
  std::vector<Celulas> linhas;
  for (std::sregex_iterator l(fods.begin(), fods.end(), linha), fim; l != fim; ++l) {
    const std::string corpo = (*l)[1];
    Celulas celulas;
    for (std::sregex_iterator c(corpo.begin(), corpo.end(), celula); c != fim; ++c) {
      const std::string atributos = (*c)[1];
      const std::string conteudo = (*c)[3];
      std::smatch t, v, r;
      std::string lida;
      if (!std::regex_search(atributos, t, tipo)) {
        lida = "";
      } else if (std::regex_search(atributos, v, valor)) {
        lida = t[1].str() + " " + v[1].str();
      } else {
        std::smatch p;
        lida = t[1].str() + " " +
               (std::regex_search(conteudo, p, texto) ? p[1].str() : std::string());
      }
      const int vezes =
          std::regex_search(atributos, r, repetidas) ? std::stoi(r[1].str()) : 1;
      for (int i = 0; i < vezes && i < 100; ++i) celulas.push_back(lida);
    }
    linhas.push_back(celulas);
  }
  return linhas;
}

// The CSV file as LibreOffice reads it, set up for Brazil, written as a flat OpenDocument file;
// empty when it could not be converted.
std::string ComoPlanilha(const tavrino::testing::TempFolder& pasta, const std::string& csv) {
  // ';' (59) between fields, '"' (34) around them, UTF-8 (76), from the first line, each column
  // as its values read, in Portuguese (Brazil) (1046).
  const std::string comando =
      "soffice -env:UserInstallation=file://" + (pasta.Path() / "perfil").string() +
      " --headless --infilter=CSV:59,34,76,1,,1046 --convert-to fods --outdir " +
      pasta.Path().string() + " " + csv + " >" + (pasta.Path() / "soffice.log").string() + " 2>&1";
  if (std::system(comando.c_str()) != 0) return {};
  std::filesystem::path fods = csv;
  fods.replace_extension(".fods");
  std::ifstream lido(fods);
  std::stringstream texto;
  texto << lido.rdbuf();
  return texto.str();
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
  const std::string fods = ComoPlanilha(pasta, csv);
  ASSERT_FALSE(fods.empty()) << "LibreOffice (scripts/setup.sh installs it)";
  EXPECT_EQ(Linhas(fods),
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

// Any table in the same form (an item's ledger): dates, times and figures read as such, the texts
// as they are, the empty cells empty.
TEST(Planilha, ATableInTheSameFormReadsAsWell) {
  tavrino::testing::TempFolder pasta("planilha-tabela");
  const std::string csv = (pasta.Path() / "extrato.csv").string();
  {
    std::ofstream saida(csv, std::ios::binary);
    EscreveTabelaCsv(saida, {"Item", "Data", "Hora", "Tipo", "Quantidade", "Saldo", "Motivo"},
                     {{"2", "10/03/2024", "13:00:00", "pedido", "-2.000", "",
                       "no dia do inventário; antes da hora dele"},
                      {"2", "10/03/2024", "14:00:00", "inventário", "10.000", "10.000", ""},
                      {"2", "", "", "recalculado", "", "10.000", ""}},
                     {false, false, false, false, true, true, false});
  }
  const std::string fods = ComoPlanilha(pasta, csv);
  ASSERT_FALSE(fods.empty()) << "LibreOffice (scripts/setup.sh installs it)";
  EXPECT_EQ(Linhas(fods),
            (std::vector<Celulas>{
                {"string Item", "string Data", "string Hora", "string Tipo", "string Quantidade",
                 "string Saldo", "string Motivo"},
                {"float 2", "date 2024-03-10", "time PT13H00M00S", "string pedido", "float -2", "",
                 "string no dia do inventário; antes da hora dele"},
                {"float 2", "date 2024-03-10", "time PT14H00M00S", "string inventário",
                 "float 10", "float 10", ""},
                {"float 2", "", "", "string recalculado", "", "float 10", ""},
            }));
}

}  // namespace
}  // namespace tavrino::historico
