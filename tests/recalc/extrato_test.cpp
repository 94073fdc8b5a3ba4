// The ledger of an item against the runs themselves: for every item of each small store, its last
// balance is what a statement run and a set run write, the sum of its lines is that figure, and
// each movement that does not count says why. And it only reads: an account that may only SELECT
// reads it, and it waits for no lock another program holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "loja.h"
#include "lojas.h"
#include "recalc/extrato.h"
#include "recalc/trava_loja.h"
#include "store/number_text.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

struct ExtratoCase {
  const char* name;
  const char* fixture;
  // Each line that does not count: "item documento tipo: motivo", in item and ledger order.
  std::vector<std::string> naoContam;
};

const ExtratoCase kExtratoCases[] = {
    // Inventory 2024-03-10 14:00:00. Per kind one item, with movements of 1, 2, 4, 8 and 16 on the
    // count's day before its time, at it, after it, on the next day and on the day before.
    {"TheCountsDayAndTime",
     R"(INSERT INTO produtograde SELECT seq, 7, 'M', 'azul', 0 FROM seq_1_to_4;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
            VALUES (1, 1, 100), (1, 2, 100), (1, 3, 100), (1, 4, 100);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-10', '13:59:59', '2024-03-10'),
                                      (2, 'B', '2024-03-10', '14:00:00', '2024-03-10'),
                                      (3, 'B', '2024-03-10', '15:00:00', '2024-03-10'),
                                      (4, 'B', '2024-03-11', '00:00:00', '2024-03-11'),
                                      (5, 'B', '2024-03-09', '20:00:00', '2024-03-09');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, 1), (2, 1, 2), (3, 1, 4), (4, 1, 8), (5, 1, 16);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 2, 1, '2024-03-10', '13:59:59'), (2, 2, 2, '2024-03-10', '14:00:00'),
                   (3, 2, 4, '2024-03-10', '15:00:00'), (4, 2, 8, '2024-03-11', '00:00:00'),
                   (5, 2, 16, '2024-03-09', '20:00:00');
        INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora)
            VALUES (1, 3, 1, '2024-03-10', '13:59:59'), (2, 3, 2, '2024-03-10', '14:00:00'),
                   (3, 3, 4, '2024-03-10', '15:00:00'), (4, 3, 8, '2024-03-11', '00:00:00'),
                   (5, 3, 16, '2024-03-09', '20:00:00');
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-10', '13:59:59'),
                                  (2, 'S', 'I', '2024-03-10', '14:00:00'),
                                  (3, 'S', 'E', '2024-03-10', '15:00:00'),
                                  (4, 'S', 'I', '2024-03-11', '00:00:00'),
                                  (5, 'S', 'I', '2024-03-09', '20:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
            VALUES (1, 4, 1), (2, 4, 2), (3, 4, 4), (4, 4, 8), (5, 4, 16);)",
     {"1 5 entrada: antes do inventário (2024-03-10)",
      "1 1 entrada: no dia do inventário, antes da hora dele (14:00:00)",
      "2 5 troca: antes do inventário (2024-03-10)",
      "2 1 troca: no dia do inventário, antes da hora dele (14:00:00)",
      "3 5 pedido cancelado: antes do inventário (2024-03-10)",
      "3 1 pedido cancelado: no dia do inventário, antes da hora dele (14:00:00)",
      "4 5 pedido: antes do inventário (2024-03-10)",
      "4 1 pedido: no dia do inventário, antes da hora dele (14:00:00)"}},
    // Without a count every movement counts, whatever its date; cancelled orders never do.
    {"WithoutACount",
     R"(INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 77), (2, 7, 'G', 'azul', 5);
        INSERT INTO nfentradas VALUES (10, 'B', '2024-03-10', '15:00:00', '2024-03-10'),
                                      (11, 'AB', '2023-01-02', '08:00:00', '2023-01-02');
        INSERT INTO nfentradasitens VALUES (100, 10), (110, 11);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (100, 1, 5), (110, 1, 1);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 1, 2, '2022-05-05', '09:00:00');
        INSERT INTO PedidoCanc VALUES (1, 20, 1, 4, '2024-03-10', '14:00:00');
        INSERT INTO pedido VALUES (30, 'S', 'I', '2024-03-14', '11:00:00');
        INSERT INTO pedidoitens VALUES (300, 30);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (300, 1, 3);)",
     {"1 20 pedido cancelado: pedido cancelado de um item sem inventário (só contam depois de "
      "uma contagem)"}},
    // An invoice never given its update date counts on no day, with a count or without one.
    {"TheUpdateDateMissing",
     R"(INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 0), (2, 7, 'G', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', NULL),
                                      (2, 'B', '2024-03-10', '14:00:00', NULL),
                                      (3, 'AB', '2024-03-12', '09:00:00', '2024-03-12');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, 5), (2, 1, 6), (3, 1, 7), (1, 2, 5), (3, 2, 1);)",
     {"1 2 entrada: nota sem data de atualização (dtatualizacao vazia)",
      "1 1 entrada: nota sem data de atualização (dtatualizacao vazia)",
      "2 1 entrada: nota sem data de atualização (dtatualizacao vazia)"}},
    // Only invoices of type B and AB, only orders flagged S of type I or E.
    {"TypesAndFlags",
     R"(INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 0), (2, 7, 'G', 'azul', 0);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11'),
                                      (2, 'AB', '2024-03-11', '10:00:00', '2024-03-11'),
                                      (3, 'C', '2024-03-11', '11:00:00', '2024-03-11'),
                                      (4, 'A', '2024-03-11', '12:00:00', NULL);
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3), (4, 4);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, 10), (2, 1, 20), (3, 1, 40), (4, 1, 80);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '09:00:00'),
                                  (2, 'S', 'E', '2024-03-12', '10:00:00'),
                                  (3, 'N', 'I', '2024-03-12', '11:00:00'),
                                  (4, 'S', 'T', '2024-03-12', '12:00:00'),
                                  (5, 'N', 'X', '2024-03-12', '13:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
            VALUES (1, 2, 1), (2, 2, 2), (3, 2, 4), (4, 2, 8), (5, 2, 16);)",
     {"1 3 entrada: nota de tipo \"C\" (só contam as de tipo B ou AB)",
      "1 4 entrada: nota de tipo \"A\" (só contam as de tipo B ou AB); nota sem data de "
      "atualização (dtatualizacao vazia)",
      "2 3 pedido: pedido com Estatistica \"N\" (só contam os marcados S)",
      "2 4 pedido: pedido de tipo \"T\" (só contam os de tipo I ou E)",
      "2 5 pedido: pedido com Estatistica \"N\" (só contam os marcados S); pedido de tipo \"X\" "
      "(só contam os de tipo I ou E)"}},
    // The dated count with the greatest code is the baseline, even dated before another; a count
    // without its date never is, even with a greater code.
    {"SeveralCountsOfOneItem",
     R"(INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Primeiro', '2024-03-12', '10:00:00'),
                                          (2, 'Segundo', '2024-03-10', '14:00:00'),
                                          (3, 'Sem data', NULL, NULL);
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 50), (2, 1, 20),
                                                                      (3, 1, 99);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11'),
                                      (2, 'B', '2024-03-09', '09:00:00', '2024-03-09');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 3), (2, 1, 4);)",
     {"1 2 entrada: antes do inventário (2024-03-10)"}},
    // Empty quantities change nothing; a count without quantity starts from zero and still
    // bounds the movements.
    {"EmptyQuantities",
     R"(INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 9), (2, 7, 'G', 'azul', 9);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, NULL);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, NULL), (1, 1, 4), (1, 2, NULL);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (7, 1, NULL, '2024-03-11', '10:00:00');
        INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora)
            VALUES (8, 1, NULL, '2024-03-11', '11:00:00'), (9, 1, 1, '2024-03-11', '11:00:00');
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '09:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, NULL), (1, 2, 2);)",
     {"1 1 entrada: quantidade vazia", "1 7 troca: quantidade vazia",
      "1 8 pedido cancelado: quantidade vazia", "2 1 entrada: quantidade vazia",
      "2 1 pedido: quantidade vazia"}},
    // A stock column of one decimal place, quantities of three: each figure rounded as the
    // column holds it.
    {"FewerDecimalsInTheColumn",
     R"(ALTER TABLE produtograde MODIFY qtestoque DECIMAL(12,1) NOT NULL DEFAULT 0;
        INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 0), (2, 7, 'G', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 2.345), (1, 2, 1.25);)",
     {}},
    // Lines whose document is missing: an invoice item without its invoice item row, an order
    // item whose order is gone.
    {"MissingHeaders",
     R"(INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 0);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1), (3, 99);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (2, 1, 6), (3, 1, 7);
        INSERT INTO pedidoitens VALUES (1, 50);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 1);)",
     {"1  entrada: linha sem o cabeçalho do documento (não está em nfentradasitens)",
      "1 99 entrada: linha sem o cabeçalho do documento (não está em nfentradas)",
      "1 50 pedido: linha sem o cabeçalho do documento (não está em pedido)"}},
    // The same rules on tables that take no transactions.
    {"MyISAMTables",
     R"(ALTER TABLE produtograde ENGINE=MyISAM; ALTER TABLE nfentradas ENGINE=MyISAM;
        ALTER TABLE pedido ENGINE=MyISAM; ALTER TABLE cadInventGrade ENGINE=MyISAM;
        INSERT INTO produtograde VALUES (1, 7, 'M', 'azul', 3), (2, 7, 'G', 'azul', 3);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (1, 2, 5);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-09', '09:00:00'),
                                  (2, 'S', 'I', '2024-03-12', '09:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 1), (2, 1, 2), (2, 2, 2);)",
     {"1 1 pedido: antes do inventário (2024-03-10)"}},
};

// The figure of a ledger's text, exactly, in the given places.
store::ExactDecimal::Units Unidades(const std::string& texto, int casas) {
  const auto valor = store::ReadExactDecimal(texto);
  EXPECT_TRUE(valor.has_value()) << texto;
  if (!valor) return 0;
  return valor->units * store::PowerOfTen(casas - valor->places);
}

class Ledger : public ::testing::TestWithParam<ExtratoCase> {};

TEST_P(Ledger, EndsAtWhatBothEnginesWriteAndSaysWhyALineDoesNotCount) {
  const ExtratoCase& c = GetParam();
  Loja loja(c.fixture);
  const std::vector<std::vector<std::string>> antes = loja.Estoques();
  Extrato extrato(loja.connection);
  std::vector<std::vector<std::string>> recalculados;
  std::vector<std::string> naoContam;
  for (const auto& linha : antes) {
    const Explicacao e = extrato.Item(linha[0], true);
    SCOPED_TRACE("item " + e.id);
    EXPECT_EQ(e.gravado, linha[1]);
    recalculados.push_back({e.id, e.recalculado});
    // The counting lines add up to the figure, and the last balance is it.
    store::ExactDecimal::Units soma = 0;
    std::string ultimo = e.casas > 0 ? "0." + std::string(static_cast<std::size_t>(e.casas), '0')
                                     : "0";
    for (const LinhaDoExtrato& l : e.linhas) {
      if (!l.conta) {
        EXPECT_EQ(l.saldo, "");
        naoContam.push_back(e.id + " " + l.documento + " " + NomeDoTipo(l.tipo) + ": " + l.motivo);
        continue;
      }
      if (!l.quantidade.empty()) soma += Unidades(l.quantidade, 6);
      ultimo = l.saldo;
    }
    EXPECT_EQ(ultimo, e.recalculado);
    EXPECT_TRUE(soma == Unidades(e.recalculado, 6)) << e.recalculado;
    EXPECT_EQ(e.certo, e.gravado == e.recalculado);
  }
  EXPECT_EQ(naoContam, c.naoContam);
  // The products' grids (the figures added up by the server) give the same figures.
  std::vector<std::vector<std::string>> daGrade;
  for (const auto& produto : loja.db.admin().Rows("SELECT DISTINCT codproduto FROM `" +
                                                  loja.db.Name() + "`.produtograde")) {
    for (const ItemDoProduto& i : extrato.Produto(produto[0])) daGrade.push_back({i.id, i.recalculado});
  }
  std::sort(daGrade.begin(), daGrade.end(), [](const auto& a, const auto& b) {
    return std::stoll(a[0]) < std::stoll(b[0]);
  });
  EXPECT_EQ(daGrade, recalculados);
  // Read only: the store as it was.
  EXPECT_EQ(loja.Estoques(), antes);

  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), recalculados) << "statement engine";
  Loja conjunto(c.fixture, '.', "engine=set\n");
  conjunto.recalculo.Iniciar();
  EXPECT_EQ(conjunto.Estoques(), recalculados) << "set engine";
  // After a run every ledger agrees with the stock held.
  Extrato depois(loja.connection);
  for (const auto& linha : recalculados) EXPECT_TRUE(depois.Item(linha[0]).certo) << linha[0];
}

INSTANTIATE_TEST_SUITE_P(Recalc, Ledger, ::testing::ValuesIn(kExtratoCases), CaseName());

// A product's grid: each item with its stock held, the figure recomputed and the difference;
// unknown items and products are said so.
TEST(Ledger, AProductsGridAndWhatTheStoreDoesNotHold) {
  Loja loja(R"(INSERT INTO produtograde VALUES (1, 7, 'P', 'azul', 5), (2, 7, 'M', 'azul', 0),
                                               (3, 8, 'M', 'verde', 0);
               INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
               INSERT INTO nfentradasitens VALUES (1, 1);
               INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (1, 2, 2);)");
  Extrato extrato(loja.connection);
  const std::vector<ItemDoProduto> grade = extrato.Produto("7");
  ASSERT_EQ(grade.size(), 2u);
  EXPECT_EQ(grade[0].id, "1");
  EXPECT_EQ(grade[0].tamanho, "P");
  EXPECT_EQ(grade[0].cor, "azul");
  EXPECT_TRUE(grade[0].certo);
  EXPECT_EQ(grade[1].gravado, "0.000");
  EXPECT_EQ(grade[1].recalculado, "2.000");
  EXPECT_EQ(grade[1].diferenca, "2.000");
  EXPECT_FALSE(grade[1].certo);
  EXPECT_THROW(extrato.Produto("9"), NaoEncontrado);
  EXPECT_THROW(extrato.Item("4"), NaoEncontrado);
  try {
    extrato.Item("4");
  } catch (const NaoEncontrado& erro) {
    EXPECT_STREQ(erro.what(), "A loja não tem o item de grade 4");
  }
}

// An account that may only read the store's tables reads a ledger; and a ledger read while another
// program holds the store lock of a run and row locks on every table is back at once, having
// sent nothing that writes or locks.
TEST(Ledger, OnlyReadsAndWaitsForNoLock) {
  Loja loja(tavrino::testing::kTresGrades);
  auto& admin = loja.db.admin();
  const std::string usuario = "tvr_leitor_" + std::to_string(tavrino::testing::ProcessId());
  admin.Exec("DROP USER IF EXISTS '" + usuario + "'@'%'");
  admin.Exec("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'certa'");
  admin.Exec("GRANT SELECT ON `" + loja.db.Name() + "`.* TO '" + usuario + "'@'%'");
  {
    store::Connection leitor(store::ConnectionOptions{
        "tavrino", loja.db.WriteOptionFile("user=" + usuario + "\npassword=certa\n")});
    const Explicacao e = Extrato(leitor).Item("2", true);
    EXPECT_EQ(e.recalculado, "16.000");
    EXPECT_EQ(Extrato(leitor).Produto("1").size(), 3u);
  }
  admin.Exec("DROP USER '" + usuario + "'@'%'");

  // Another program's run holds the store lock, and a point of sale holds every row of the
  // tables a ledger reads.
  store::Connection outra(loja.db.Options());
  TravaLoja trava(outra);
  ASSERT_TRUE(trava.Tenta());
  tavrino::testing::Admin pdv;
  pdv.Exec("USE `" + loja.db.Name() + "`");
  pdv.Exec("START TRANSACTION");
  for (const char* tabela : TabelasLidas()) {
    pdv.Rows(std::string("SELECT * FROM ") + tabela + " FOR UPDATE");
  }
  auto leitura = std::async(std::launch::async, [&] { return Extrato(loja.connection).Item("2"); });
  // A deadline for a ledger that would wait: the locks go once it has passed.
  const bool deVolta = leitura.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  pdv.Exec("ROLLBACK");
  EXPECT_TRUE(deVolta) << "the ledger waited for a lock";
  EXPECT_EQ(leitura.get().recalculado, "16.000");
  for (const std::string& comando : loja.Statements()) {
    for (const char* proibido : {"UPDATE", "INSERT", "DELETE", "LOCK", "FOR UPDATE", "GET_LOCK"}) {
      EXPECT_EQ(comando.find(proibido), std::string::npos) << comando;
    }
  }
}

}  // namespace
}  // namespace tavrino::recalc::testing
