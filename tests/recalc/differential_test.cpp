// The set engine against the item-by-item run: random stores with the cases that matter, the
// same data in three databases, one way of computing each (the statement engine, the set engine
// by sweep and by batches), every item's stock compared exactly, and the check finding nothing to
// mend after the statement engine's run; each store under each of the sql_modes a store's server
// may start its sessions with. Some stores have tables that take no transactions, some their
// tables named in lower case.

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
    // Dates that are no real dates (zero days, 02-30, the zero date) are let in, as a server
    // under a looser mode took them.
    sql << "SET SESSION sql_mode='ALLOW_INVALID_DATES';\n";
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
           "(6, 'f', '0000-00-00', '08:00:00'), (7, 'g', '2024-02-30', '08:00:00');\n";
    // An item is counted at most once by each inventory: of two different counts in the latest
    // one, either engine may take either.
    std::vector<int> inventarios = {1, 2, 3, 4, 5, 6, 7};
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
    const char* const datas[] = {"'2024-03-08'", "'2024-03-09'", "'2024-03-10'", "'2024-03-10'",
                                 "'2024-03-11'", "'2024-03-12'", "'2024-03-00'", "'2024-02-30'",
                                 "'2024-04-31'", "'0000-00-00'"};
    return datas[Sorteia(10)];
  }
  std::string Hora() {
    const char* const horas[] = {"'00:00:00'", "'08:00:00'", "'09:00:00'", "'13:59:59'",
                                 "'14:00:00'", "'14:00:01'", "'20:00:00'"};
    return horas[Sorteia(7)];
  }

  std::mt19937 rng_;
};

// Tables named in lower case, as a store made on a server that keeps table names so (Windows')
// holds them on one that tells the letters apart (Linux'): none, one, or all of them.
enum class Minusculas { Nenhuma, Uma, Todas };

struct DifferentialCase {
  unsigned semente;
  int itens;
  bool idsRepetidos;
  char decimalSeparator;
  bool myIsam;  // tables that take no transactions
  Minusculas minusculas;
};

// The sql_modes a server may start its sessions with: MariaDB's default, MySQL 5.7's and 8.0's,
// and others a store's server may have been given.
const char* const kModos[] = {
    "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
    "ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION",
    "TRADITIONAL",
    "ANSI",
    "ALLOW_INVALID_DATES",
    "",
};

class Differential : public ::testing::TestWithParam<DifferentialCase> {};

// The set engine reads the store in one sweep where its columns allow (every store here but those
// with repeated ids), and a batch at a time otherwise; both ways are compared on every store.
TEST_P(Differential, EveryPathLeavesTheStocksTheStatementEngineLeavesUnderEveryMode) {
  const DifferentialCase& c = GetParam();
  std::string script = LojaAleatoria(c.semente).Script(c.itens, c.idsRepetidos);
  if (c.myIsam) {
    for (const char* tabela : {"produtograde", "cadInventGrade", "cadInvetGradeItens", "nfentradas",
                               "nfentradasitens", "nfentradasitensgrade", "trocagrade",
                               "PedidoCanc", "pedido", "pedidoitens", "pedidoitensgrade"}) {
      script += std::string("ALTER TABLE ") + tabela + " ENGINE=MyISAM;\n";
    }
  }
  if (c.minusculas == Minusculas::Uma) script += "RENAME TABLE PedidoCanc TO pedidocanc;\n";
  if (c.minusculas == Minusculas::Todas) {
    script +=
        "RENAME TABLE cadInventGrade TO cadinventgrade, cadInvetGradeItens TO cadinvetgradeitens, "
        "PedidoCanc TO pedidocanc;\n";
  }
  // The stale stocks, put back before each mode's runs.
  script += "CREATE TABLE antes AS SELECT * FROM produtograde;";
  Loja porComandos(script, c.decimalSeparator);
  Loja emConjunto(script, c.decimalSeparator);
  Loja porLote(script, c.decimalSeparator);

  for (const char* modo : kModos) {
    SCOPED_TRACE(std::string("sql_mode '") + modo + "'");
    struct Caminho {
      Loja& loja;
      Motor motor;
      LeituraConjunto leitura;
      const char* nome;
    };
    std::vector<std::vector<std::string>> esperado;
    for (const Caminho& caminho :
         {Caminho{porComandos, Motor::Comandos, LeituraConjunto::Varredura, "statements"},
          Caminho{emConjunto, Motor::Conjunto, LeituraConjunto::Varredura, "set by sweep"},
          Caminho{porLote, Motor::Conjunto, LeituraConjunto::PorLote, "set by batches"}}) {
      caminho.loja.db.Load(
          "DELETE FROM produtograde; INSERT INTO produtograde SELECT * FROM antes;");
      store::Connection conexao(store::ConnectionOptions{
          "tavrino", caminho.loja.db.WriteOptionFile(
                         std::string("init-command=SET SESSION sql_mode='") + modo + "'\n")});
      conexao.SetRegionalSettings(caminho.loja.connection.Regional());
      Recalculo recalculo(conexao, caminho.loja.view);
      recalculo.motorEscolhido = caminho.motor;
      recalculo.leituraConjunto = caminho.leitura;
      // Batches of a few items on half of the stores: the boundaries between them are where a
      // batch could lose or take an item's movements.
      if (c.semente % 2 == 1) recalculo.loteConjunto = 7;
      Registro registro;
      recalculo.diario = &registro;
      recalculo.Iniciar();

      const auto obtido = caminho.loja.Estoques();
      // Each item told changed had one of its stale stocks before and has its stock now after;
      // with unique ids, exactly the items whose stock changed are told.
      std::map<std::string, std::string> agora;
      for (const auto& linha : obtido) agora[linha[0]] = linha[1];
      std::multimap<std::string, std::string> antes;
      std::size_t mudaram = 0;
      for (const auto& linha : caminho.loja.db.admin().Rows("SELECT id, qtestoque FROM `" +
                                                            caminho.loja.db.Name() + "`.antes")) {
        antes.emplace(linha[0], linha[1]);
        if (agora[linha[0]] != linha[1]) ++mudaram;
      }
      for (const auto& alterado : registro.alterados) {
        EXPECT_EQ(alterado[2], agora[alterado[0]])
            << "seed " << c.semente << ", item " << alterado[0] << ", " << caminho.nome;
        const auto [de, ate] = antes.equal_range(alterado[0]);
        EXPECT_TRUE(std::any_of(de, ate, [&](const auto& a) { return a.second == alterado[1]; }))
            << "seed " << c.semente << ", item " << alterado[0] << " before " << alterado[1] << ", "
            << caminho.nome;
      }
      if (!c.idsRepetidos) {
        EXPECT_EQ(registro.alterados.size(), mudaram)
            << "seed " << c.semente << ", " << caminho.nome;
      }
      if (caminho.motor == Motor::Comandos) {
        esperado = obtido;
        // The check, under the same mode, finds nothing to mend.
        std::vector<std::string> diferencas;
        MotorConjunto(conexao, caminho.loja.view).Confere([&](const Diferenca& d) {
          diferencas.push_back(d.id + ": " + d.atual + " stored, " + d.novo + " computed");
        });
        EXPECT_EQ(diferencas, std::vector<std::string>{}) << "seed " << c.semente;
        continue;
      }
      ASSERT_EQ(obtido.size(), esperado.size()) << caminho.nome;
      for (std::size_t i = 0; i < esperado.size(); ++i) {
        EXPECT_EQ(obtido[i], esperado[i])
            << "seed " << c.semente << ", row " << i << ", " << caminho.nome;
      }
      EXPECT_EQ(recalculo.UltimaCorrida().leitura,
                c.idsRepetidos ? LeituraConjunto::PorLote : caminho.leitura)
          << caminho.nome;
    }
  }
}

std::vector<DifferentialCase> Casos() {
  std::vector<DifferentialCase> casos;
  for (unsigned semente = 1; semente <= 24; ++semente) {
    casos.push_back({semente, 40 + static_cast<int>(semente % 5) * 10, semente % 4 == 0,
                     semente % 3 == 0 ? ',' : '.', semente % 6 == 5,
                     semente % 8 == 3 || semente % 8 == 4 ? Minusculas::Todas
                     : semente % 8 == 6                   ? Minusculas::Uma
                                                          : Minusculas::Nenhuma});
  }
  return casos;
}

std::string NomeDoCaso(const ::testing::TestParamInfo<DifferentialCase>& caso) {
  return "Seed" + std::to_string(caso.param.semente);
}

INSTANTIATE_TEST_SUITE_P(Recalc, Differential, ::testing::ValuesIn(Casos()), NomeDoCaso);

}  // namespace
}  // namespace tavrino::recalc::testing
