// With no engine configured, each run picks by the store's tables: the statement engine where
// every table it reads takes transactions, the set engine (whose batches hold table locks) where
// one takes none. The run's summary and its record say which engine ran and why; a configured
// engine is always the one that runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

// Two items, both wrong: an entry of 6 for item 1, an order of 1 for item 2.
const char* const kDuasGrades =
    "INSERT INTO produtograde VALUES (1, 1, 'P', 'azul', 900), (2, 1, 'M', 'azul', 900);"
    "INSERT INTO nfentradas VALUES (1, 'B', '2024-03-02', '09:00:00', '2024-03-02');"
    "INSERT INTO nfentradasitens VALUES (1, 1);"
    "INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 6);"
    "INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-03', '10:00:00');"
    "INSERT INTO pedidoitens VALUES (1, 1);"
    "INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, 1);";

struct EngineCase {
  std::string name;
  const char* opcoes;
  const char* loja;  // after kDuasGrades
  Motor motor;
  std::string motivo;
};

const EngineCase kEngineCases[] = {
    {"InnoDbStoreGetsTheStatementEngine", "", "", Motor::Comandos, ""},
    {"OneMyIsamTableGetsTheSetEngine", "", "ALTER TABLE pedido ENGINE=MyISAM;", Motor::Conjunto,
     "a tabela pedido não aceita transações"},
    {"TwoMyIsamTables", "", "ALTER TABLE pedido ENGINE=MyISAM; ALTER TABLE trocagrade ENGINE=Aria;",
     Motor::Conjunto, "as tabelas trocagrade e pedido não aceitam transações"},
    {"FiveMyIsamTables", "",
     "ALTER TABLE produtograde ENGINE=MyISAM; ALTER TABLE cadInventGrade ENGINE=MyISAM;"
     "ALTER TABLE pedido ENGINE=MyISAM; ALTER TABLE pedidoitens ENGINE=MyISAM;"
     "ALTER TABLE pedidoitensgrade ENGINE=MyISAM;",
     Motor::Conjunto,
     "as tabelas produtograde, cadInventGrade, pedido e outras 2 não aceitam transações"},
    {"AViewOverAMyIsamTable", "",
     "ALTER TABLE pedido ENGINE=MyISAM; RENAME TABLE pedido TO pedido_t;"
     "CREATE VIEW pedido AS SELECT * FROM pedido_t;",
     Motor::Conjunto, "a tabela pedido não aceita transações"},
    {"AViewOverAnInnoDbTable", "",
     "RENAME TABLE pedido TO pedido_t; CREATE VIEW pedido AS SELECT * FROM pedido_t;",
     Motor::Comandos, ""},
    {"ConfiguredStatementsOnMyIsam", "engine=statements\n", "ALTER TABLE pedido ENGINE=MyISAM;",
     Motor::Comandos, ""},
    {"ConfiguredSetOnInnoDb", "engine=set\n", "", Motor::Conjunto, ""},
    // Columns the set engine does not read exactly, on a store that takes no transactions: the
    // statement engine, as before, and why.
    {"MyIsamWithColumnsOnlyTheStatementEngineReads", "",
     "ALTER TABLE pedido ENGINE=MyISAM; ALTER TABLE PedidoCanc MODIFY qtde VARCHAR(20) NULL;",
     Motor::Comandos,
     "A coluna PedidoCanc.qtde é do tipo varchar, e o motor set lê só colunas numéricas (use "
     "engine=statements)"},
};

class DefaultEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(DefaultEngine, IsChosenByTheTablesAndSaidWhy) {
  const EngineCase& c = GetParam();
  Loja loja(std::string(kDuasGrades) + c.loja, '.', c.opcoes);
  Registro registro;
  loja.recalculo.diario = &registro;
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(),
            (std::vector<std::vector<std::string>>{{"1", "6.000"}, {"2", "-1.000"}}));
  EXPECT_EQ(loja.recalculo.UltimaCorrida().motor, c.motor);
  EXPECT_EQ(loja.recalculo.UltimaCorrida().motivo, c.motivo);
  EXPECT_EQ(registro.fim.motor, c.motor);
  EXPECT_EQ(registro.fim.motivo, c.motivo);
  // A statement engine's item is one transaction wherever the tables take them.
  if (c.motor == Motor::Comandos) {
    const auto enviados = loja.Statements();
    const bool transacoes = std::string(c.loja).find("MyISAM") == std::string::npos;
    EXPECT_EQ(std::count(enviados.begin(), enviados.end(), "COMMIT"), transacoes ? 2 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Recalc, DefaultEngine, ::testing::ValuesIn(kEngineCases), CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
