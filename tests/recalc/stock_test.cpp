// Stock figures after a complete run, one small store per case. Inventories are dated
// 2024-03-10 at 14:00:00 unless a case says otherwise.

#include <gtest/gtest.h>

#include "loja.h"

namespace tavrino::recalc::testing {
namespace {

struct StockCase {
  const char* name;
  const char* fixture;
  std::vector<std::vector<std::string>> stock;  // {id, qtestoque} by id
  char decimalSeparator = '.';
  char timeSeparator = ':';
};

const StockCase kStockCases[] = {
    // Every movement counts, whatever its date; cancelled orders never count.
    {"WithoutInventory",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 77), (2, 1, 'M', 'azul', 5);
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
     {{"1", "5.000"}, {"2", "0.000"}}},

    // Per kind, one item with movements of 1, 2, 4, 8 and 16 on the inventory's day before its
    // time, at it, after it, on the next day early in the morning and on the day before.
    {"MovementsAroundTheInventory",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_4;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
            VALUES (1, 1, 100), (1, 2, 100), (1, 3, 100), (1, 4, 100);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-10', '13:59:59', '2024-03-10'),
                                      (2, 'B', '2024-03-10', '14:00:00', '2024-03-10'),
                                      (3, 'B', '2024-03-10', '15:00:00', '2024-03-10'),
                                      (4, 'B', '2024-03-11', '09:00:00', '2024-03-11'),
                                      (5, 'B', '2024-03-09', '20:00:00', '2024-03-09');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, 1), (2, 1, 2), (3, 1, 4), (4, 1, 8), (5, 1, 16);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 2, 1, '2024-03-10', '13:59:59'),
                   (2, 2, 2, '2024-03-10', '14:00:00'),
                   (3, 2, 4, '2024-03-10', '15:00:00'),
                   (4, 2, 8, '2024-03-11', '09:00:00'),
                   (5, 2, 16, '2024-03-09', '20:00:00');
        INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora)
            VALUES (1, 3, 1, '2024-03-10', '13:59:59'), (2, 3, 2, '2024-03-10', '14:00:00'),
                   (3, 3, 4, '2024-03-10', '15:00:00'), (4, 3, 8, '2024-03-11', '09:00:00'),
                   (5, 3, 16, '2024-03-09', '20:00:00');
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-10', '13:59:59'),
                                  (2, 'S', 'I', '2024-03-10', '14:00:00'),
                                  (3, 'S', 'I', '2024-03-10', '15:00:00'),
                                  (4, 'S', 'I', '2024-03-11', '09:00:00'),
                                  (5, 'S', 'I', '2024-03-09', '20:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
            VALUES (1, 4, 1), (2, 4, 2), (3, 4, 4), (4, 4, 8), (5, 4, 16);)",
     {{"1", "114.000"}, {"2", "114.000"}, {"3", "114.000"}, {"4", "86.000"}}},

    // Entries of type B and AB with an update date count; orders flagged S of type I or E.
    {"TypeAndFlagFilters",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_2;
        INSERT INTO nfentradas VALUES (1, 'B', '2024-01-01', '10:00:00', '2024-01-01'),
                                      (2, 'AB', '2024-01-01', '10:00:00', '2024-01-01'),
                                      (3, 'C', '2024-01-01', '10:00:00', '2024-01-01'),
                                      (4, 'B', '2024-01-01', '10:00:00', NULL);
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3), (4, 4);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, 1), (2, 1, 2), (3, 1, 4), (4, 1, 8);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-01-01', '10:00:00'),
                                  (2, 'S', 'E', '2024-01-01', '10:00:00'),
                                  (3, 'N', 'I', '2024-01-01', '10:00:00'),
                                  (4, 'S', 'X', '2024-01-01', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2), (3, 3), (4, 4);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
            VALUES (1, 2, 1), (2, 2, 2), (3, 2, 4), (4, 2, 8);)",
     {{"1", "3.000"}, {"2", "-3.000"}}},

    // An invoice without an update date never counts, on the inventory's day or later.
    {"InvoiceWithoutUpdateDateWithInventory",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-10', '15:00:00', NULL),
                                      (2, 'B', '2024-03-11', '09:00:00', NULL),
                                      (3, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, 1), (2, 1, 2), (3, 1, 4);)",
     {{"1", "14.000"}}},

    // The newest inventory has no update date: item 1 falls back to the older one, item 2 has
    // no inventory at all and must not take item 1's count.
    {"InventoryWithoutUpdateDate",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_2;
        INSERT INTO cadInventGrade
            VALUES (1, 'Inventario', '2024-03-10', '14:00:00'), (2, 'Inventario', NULL, '09:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
            VALUES (1, 1, 10), (2, 1, 50), (2, 2, 50);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-09', '10:00:00', '2024-03-09');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 1), (2, 2, 1);)",
     {{"1", "10.000"}, {"2", "1.000"}}},

    // The greater code wins although its date is older; the entry between the two dates counts.
    {"GreaterInventoryCodeWins",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (5, 'Inventario', '2024-01-01', '10:00:00'),
                                          (3, 'Inventario', '2024-06-01', '10:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (5, 1, 7), (3, 1, 50);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-01', '10:00:00', '2024-03-01');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 1);)",
     {{"1", "8.000"}}},

    {"CommaDecimalSeparator",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 12.5);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '10:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 2.25);)",
     {{"1", "14.750"}},
     ','},

    // "qtestoque=qtestoque--3" subtracts minus three.
    {"NegativeOrdersSum",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-01-01', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, -5), (2, 1, 2);)",
     {{"1", "3.000"}}},

    {"TwoExchangeItemCodes",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 1, 2, '2024-03-11', '09:00:00'),
                   (2, 1, 3, '2024-03-12', '09:00:00'),
                   (1, 1, 4, '2024-03-10', '15:00:00');)",
     {{"1", "19.000"}}},

    // Three cancelled-order lines of item 3 whose own keys are 1, 2 and 4: only item 3 changes,
    // not the items 1 and 2 already done.
    {"ThreeCancelledOrderLines",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_3;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 3, 10);
        INSERT INTO PedidoCanc VALUES (1, 7, 3, 1, '2024-03-10', '14:00:00'),
                                      (2, 7, 3, 2, '2024-03-10', '16:00:00'),
                                      (4, 8, 3, 4, '2024-03-11', '08:00:00');)",
     {{"1", "0.000"}, {"2", "0.000"}, {"3", "17.000"}}},

    // A NULL count keeps the inventory's date and time as the bound; NULL amounts change
    // nothing, and the next item is recomputed.
    {"NullQuantities",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 99 FROM seq_1_to_2;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, NULL);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-10', '15:00:00', '2024-03-10'),
                                      (2, 'B', '2024-03-11', '09:00:00', '2024-03-11'),
                                      (3, 'B', '2024-03-09', '09:00:00', '2024-03-09');
        INSERT INTO nfentradasitens VALUES (1, 1), (2, 2), (3, 3);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
            VALUES (1, 1, NULL), (2, 1, 2), (3, 1, 8), (3, 2, 3);
        INSERT INTO PedidoCanc VALUES (1, 7, 1, NULL, '2024-03-11', '08:00:00');)",
     {{"1", "2.000"}, {"2", "3.000"}}},

    // A desktop whose time separator is '.' still bounds the movements at the inventory's time:
    // the order before it on the same day does not count, the one after it does.
    {"DotTimeSeparator",
     R"(INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, 10);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-10', '00:00:20'),
                                  (2, 'S', 'I', '2024-03-10', '14:30:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 1), (2, 1, 2);)",
     {{"1", "8.000"}},
     ',',
     '.'},

    {"EmptyProdutograde", "", {}},
};

class StockAfterRun : public ::testing::TestWithParam<StockCase> {};

TEST_P(StockAfterRun, MatchesTheMovements) {
  const StockCase& c = GetParam();
  Loja loja(c.fixture, c.decimalSeparator);
  store::RegionalSettings settings = loja.connection.Regional();
  settings.timeSeparator = c.timeSeparator;
  loja.connection.SetRegionalSettings(settings);
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), c.stock);
}

INSTANTIATE_TEST_SUITE_P(Recalc, StockAfterRun, ::testing::ValuesIn(kStockCases), CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
