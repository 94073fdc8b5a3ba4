// Figures and files of the history: exact differences and sums of stock figures, and the CSV file
// a spreadsheet set up for Brazil reads.

#include <gtest/gtest.h>

#include <sstream>

#include "historico/consultas.h"
#include "historico/csv.h"
#include "historico/decimal.h"

namespace tavrino::historico {
namespace {

struct CasoDeDiferenca {
  const char* antes;
  const char* depois;
  const char* diferenca;
};

// Exact to the last decimal of the more precise figure, past what a double holds; a NULL stock
// has no difference; a FLOAT column's exponent form is near enough.
TEST(Decimal, DifferencesAreExact) {
  const CasoDeDiferenca casos[] = {
      {"50.000", "5.000", "-45.000"},
      {"-12.345", "0.000", "12.345"},
      {"0.1", "0.3", "0.2"},
      {"7", "7.25", "0.25"},
      {"99999999999999999.999", "-99999999999999999.999", "-199999999999999999.998"},
      {"", "7.000", ""},
      {"1e20", "2e20", "1e+20"},
  };
  for (const CasoDeDiferenca& caso : casos) {
    EXPECT_EQ(Diferenca(caso.antes, caso.depois), caso.diferenca)
        << caso.antes << " -> " << caso.depois;
  }
  Soma soma;
  for (int i = 0; i < 10; ++i) soma.Adiciona("0.000", "0.100");
  soma.Adiciona("", "5");
  soma.Adiciona("3.5", "1");
  EXPECT_EQ(soma.Texto(), "-1.500");
}

// UTF-8 with its mark, ';' between fields, decimal commas, dates as dd/mm/aaaa, CR LF, a heading;
// a field with a separator or a quote in quotes.
TEST(Csv, ASpreadsheetSetUpForBrazilReadsIt) {
  // 15 March 2024, 14:00:05 local time.
  const std::int64_t quando = *InicioDoDia("15/03/2024") + (14 * 3600 + 5) * 1000;
  const Loja loja{"127.0.0.1", 3306, "lumiera"};
  const Loja outra{"caixa;2", 3307, "loja"};
  const std::vector<AlteracaoLida> itens = {{7, quando, "105", "-3.000", "12.500", loja},
                                            {7, quando, "106", "", "1.000", loja},
                                            {8, quando + 86'400'000, "a;\"b", "1", "2", outra}};
  std::ostringstream csv;
  EscreveCsv(csv, itens);
  EXPECT_EQ(csv.str(),
            "\xEF\xBB\xBF"
            "Corrida;Data;Hora;Item;Estoque antes;Estoque depois;Diferença\r\n"
            "7;15/03/2024;14:00:05;105;-3,000;12,500;15,500\r\n"
            "7;15/03/2024;14:00:05;106;;1,000;\r\n"
            "8;16/03/2024;14:00:05;\"a;\"\"b\";1;2;1\r\n");
  // Items of several stores: each with its store.
  std::ostringstream lojas;
  EscreveCsv(lojas, itens, true);
  EXPECT_EQ(lojas.str(),
            "\xEF\xBB\xBF"
            "Corrida;Data;Hora;Loja;Item;Estoque antes;Estoque depois;Diferença\r\n"
            "7;15/03/2024;14:00:05;127.0.0.1:3306/lumiera;105;-3,000;12,500;15,500\r\n"
            "7;15/03/2024;14:00:05;127.0.0.1:3306/lumiera;106;;1,000;\r\n"
            "8;16/03/2024;14:00:05;\"caixa;2:3307/loja\";\"a;\"\"b\";1;2;1\r\n");
}

TEST(Datas, DaysReadAsTheCommandLineGivesThem) {
  ASSERT_TRUE(InicioDoDia("2024-03-15").has_value());
  EXPECT_EQ(InicioDoDia("2024-03-15"), InicioDoDia("15/03/2024"));
  EXPECT_EQ(DataHora(*InicioDoDia("2024-03-15")), "2024-03-15 00:00:00");
  EXPECT_EQ(Data(*InicioDoDia("2024-03-15")), "15/03/2024");
  EXPECT_EQ(InicioDoDia(*InicioDoDia("2024-03-15") + 3'600'000, 1), *InicioDoDia("2024-03-16"));
  for (const char* errada : {"2024-02-30", "31/04/2024", "2024-3-15", "15.03.2024", "ontem", ""}) {
    EXPECT_FALSE(InicioDoDia(errada).has_value()) << errada;
  }
}

}  // namespace
}  // namespace tavrino::historico
