// The set engine against the item-by-item run: random stores with the cases that matter, the
// same data in two databases, one engine each, every item's stock compared exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "loja.h"
#include "recalc/conjunto.h"

namespace tavrino::recalc::testing {
namespace {

// A random store of a few dozen items. Dates and times come from short lists so that movements
// fall on the inventory's date before, at and after its time, on earlier and later dates.
class LojaAleatoria {
 public:
  explicit LojaAleatoria(unsigned semente) : rng_(semente) {}

  std::string Script(int itens, bool idsRepetidos) {
    std::ostringstream sql;
    // Zero dates are let into the inventories, as an old store may hold them.
    sql << "SET SESSION sql_mode='';\n";
    if (idsRepetidos) sql << "ALTER TABLE produtograde DROP PRIMARY KEY, ADD KEY (id);\n";
    sql << "INSERT INTO produtograde VALUES ";
    for (int id = 1; id <= itens; ++id) {
      sql << (id > 1 ? "," : "") << "(" << id << ", 1, 'M', 'azul', " << Quantidade() << ")";
      if (idsRepetidos && Chance(0.1)) sql << ",(" << id << ", 2, 'G', 'azul', 999)";
    }
    sql << ";\n";

    // Inventories: a greater code with an older date, one undated, one without a time, one with
    // the zero date.
    sql << "INSERT INTO cadInventGrade VALUES (1, 'a', '2024-03-10', '14:00:00'), "
           "(2, 'b', '2024-03-11', '09:00:00'), (3, 'c', NULL, '10:00:00'), "
           "(4, 'd', '2024-03-09', NULL), (5, 'e', '2024-03-10', '13:59:59'), "
           "(6, 'f', '0000-00-00', '08:00:00');\n";
    // An item is counted at most once by each inventory: of two different counts in the latest
    // one, either engine may take either.
    std::vector<int> inventarios = {1, 2, 3, 4, 5, 6};
    for (int id = 1; id <= itens; ++id) {
      if (!Chance(0.7)) continue;
      std::shuffle(inventarios.begin(), inventarios.end(), rng_);
      const int contagens = 1 + Sorteia(3);
      for (int i = 0; i < contagens; ++i) {
        const int inventario = inventarios[static_cast<std::size_t>(i)];
        const std::string qt = Chance(0.1) ? "NULL" : Quantidade();
        sql << "INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (" << inventario
            << ", " << id << ", " << qt << ");\n";
        // The same line twice in one inventory; either is the count.
        if (Chance(0.05)) {
          sql << "INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (" << inventario
              << ", " << id << ", " << qt << ");\n";
        }
      }
    }

    const char* const tipos[] = {"'B'", "'AB'", "'C'", "'D'"};
    for (int nota = 1; nota <= 10; ++nota) {
      sql << "INSERT INTO nfentradas VALUES (" << nota << ", " << tipos[Sorteia(4)] << ", "
          << Data() << ", " << Hora() << ", " << (Chance(0.25) ? "NULL" : "'2024-03-12'") << ");\n";
    }
    for (int item = 1; item <= 15; ++item) {
      sql << "INSERT INTO nfentradasitens VALUES (" << item << ", " << 1 + Sorteia(10) << ");\n";
    }
    for (int i = 0; i < itens * 2; ++i) {
      sql << "INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (" << 1 + Sorteia(15)
          << ", " << Item(itens) << ", " << QuantidadeOuNula() << ");\n";
    }
    for (int i = 0; i < itens * 3 / 2; ++i) {
      sql << "INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao) VALUES ("
          << 1 + Sorteia(3) << ", " << Item(itens) << ", " << QuantidadeOuNula() << ", " << Data()
          << ", " << Hora() << ");\n";
    }
    for (int i = 0; i < itens; ++i) {
      sql << "INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora) VALUES (" << 1 + i << ", "
          << Item(itens) << ", " << QuantidadeOuNula() << ", " << Data() << ", " << Hora()
          << ");\n";
    }
    const char* const estatisticas[] = {"'S'", "'S'", "'N'"};
    const char* const tiposPedido[] = {"'I'", "'E'", "'O'"};
    for (int pedido = 1; pedido <= 12; ++pedido) {
      sql << "INSERT INTO pedido VALUES (" << pedido << ", " << estatisticas[Sorteia(3)] << ", "
          << tiposPedido[Sorteia(3)] << ", " << Data() << ", " << Hora() << ");\n";
    }
    for (int item = 1; item <= 18; ++item) {
      sql << "INSERT INTO pedidoitens VALUES (" << item << ", " << 1 + Sorteia(12) << ");\n";
    }
    for (int i = 0; i < itens * 3; ++i) {
      sql << "INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (" << 1 + Sorteia(18)
          << ", " << Item(itens) << ", " << QuantidadeOuNula() << ");\n";
    }
    return sql.str();
  }

 private:
  int Sorteia(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // Quarters and eighths between -5 and 20: at most three decimals, as the stock column holds.
  std::string Quantidade() {
    const int oitavos = Sorteia(201) - 40;
    std::ostringstream text;
    if (oitavos < 0 && oitavos / 8 == 0) text << '-';
    text << oitavos / 8 << "." << std::abs(oitavos % 8) * 125;
    return text.str();
  }
  std::string QuantidadeOuNula() { return Chance(0.08) ? "NULL" : Quantidade(); }
  // Mostly an item of the store, now and then one it does not have.
  int Item(int itens) { return Chance(0.03) ? itens + 1 + Sorteia(3) : 1 + Sorteia(itens); }
  std::string Data() {
    const char* const datas[] = {"'2024-03-08'", "'2024-03-09'", "'2024-03-10'",
                                 "'2024-03-10'", "'2024-03-11'", "'2024-03-12'"};
    return datas[Sorteia(6)];
  }
  std::string Hora() {
    const char* const horas[] = {"'00:00:00'", "'08:00:00'", "'09:00:00'", "'13:59:59'",
                                 "'14:00:00'", "'14:00:01'", "'20:00:00'"};
    return horas[Sorteia(7)];
  }

  std::mt19937 rng_;
};

struct DifferentialCase {
  unsigned semente;
  int itens;
  bool idsRepetidos;
  char decimalSeparator;
};

class Differential : public ::testing::TestWithParam<DifferentialCase> {};

// The set engine reads the store in one sweep where its columns allow (every store here but those
// with repeated ids), and a batch at a time otherwise; both ways are compared on every store.
TEST_P(Differential, TheSetEngineLeavesTheStocksTheStatementEngineLeaves) {
  const DifferentialCase& c = GetParam();
  const std::string script = LojaAleatoria(c.semente).Script(c.itens, c.idsRepetidos);
  Loja porComandos(script, c.decimalSeparator);
  Loja emConjunto(script, c.decimalSeparator, "engine=set\n");
  Loja porLote(script, c.decimalSeparator, "engine=set\n");
  porLote.recalculo.leituraConjunto = LeituraConjunto::PorLote;
  // Batches of a few items on half of the stores: the boundaries between them are where a batch
  // could lose or take an item's movements.
  if (c.semente % 2 == 1) emConjunto.recalculo.loteConjunto = porLote.recalculo.loteConjunto = 7;

  porComandos.recalculo.Iniciar();
  emConjunto.recalculo.Iniciar();
  porLote.recalculo.Iniciar();

  const auto esperado = porComandos.Estoques();
  for (Loja* loja : {&emConjunto, &porLote}) {
    const auto obtido = loja->Estoques();
    const char* const como =
        loja->recalculo.UltimaCorrida().leitura == LeituraConjunto::Varredura ? "sweep" : "batches";
    ASSERT_EQ(obtido.size(), esperado.size()) << como;
    for (std::size_t i = 0; i < esperado.size(); ++i) {
      EXPECT_EQ(obtido[i], esperado[i]) << "seed " << c.semente << ", row " << i << ", " << como;
    }
    EXPECT_EQ(loja->recalculo.UltimaCorrida().motor, Motor::Conjunto);
  }
  EXPECT_EQ(emConjunto.recalculo.UltimaCorrida().leitura,
            c.idsRepetidos ? LeituraConjunto::PorLote : LeituraConjunto::Varredura);
  EXPECT_EQ(porLote.recalculo.UltimaCorrida().leitura, LeituraConjunto::PorLote);
}

std::vector<DifferentialCase> Casos() {
  std::vector<DifferentialCase> casos;
  for (unsigned semente = 1; semente <= 24; ++semente) {
    casos.push_back({semente, 40 + static_cast<int>(semente % 5) * 10, semente % 4 == 0,
                     semente % 3 == 0 ? ',' : '.'});
  }
  return casos;
}

std::string NomeDoCaso(const ::testing::TestParamInfo<DifferentialCase>& caso) {
  return "Seed" + std::to_string(caso.param.semente);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Differential, ::testing::ValuesIn(Casos()), NomeDoCaso);

}  // namespace
}  // namespace tavrino::recalc::testing
