// Stock figures after a complete run, one small store per case, the same on every path: the
// statement engine, the set engine by sweep and by batches, and the check after each run.
// Inventories are dated 2024-03-10 at 14:00:00 unless a case says otherwise.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loja.h"
#include "recalc/conjunto.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

// MySQL 5.7's and 8.0's default sql_mode.
const char kModoMySql[] =
    "ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

struct StockCase {
  const char* name;
  const char* fixture;
  std::vector<std::vector<std::string>> stock;  // {id, qtestoque} by id
  char decimalSeparator = '.';
  char timeSeparator = ':';
  // The sql_mode the server starts the program's sessions with; none: the server's own.
  const char* modo = nullptr;
  // Only the statement engine reads such a store (the set engine refuses it: SetEngineRefuses).
  bool soComandos = false;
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

    // Dates the server took under a looser mode, on a server whose sessions start with MySQL's
    // default mode. Counted 100 on 2024-02-29 at 09:00; one order of 1 each: item 1 on
    // 2024-05-00 (after: 99), item 2 on 2024-02-30 (after: 99), item 3 on 0000-00-00 (before:
    // 100), item 4 on 2024-02-29 at 08:00 (before: 100) and at 09:00 (counts: 99).
    {"LooseDatesUnderMySqlModes",
     R"(SET SESSION sql_mode = 'ALLOW_INVALID_DATES';
        INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 0 FROM seq_1_to_4;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-02-29', '09:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
            VALUES (1, 1, 100), (1, 2, 100), (1, 3, 100), (1, 4, 100);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-05-00', '10:00:00'),
                                  (2, 'S', 'I', '2024-02-30', '10:00:00'),
                                  (3, 'S', 'I', '0000-00-00', '10:00:00'),
                                  (4, 'S', 'I', '2024-02-29', '08:00:00'),
                                  (5, 'S', 'I', '2024-02-29', '09:00:00');
        INSERT INTO pedidoitens VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
            VALUES (1, 1, 1), (2, 2, 1), (3, 3, 1), (4, 4, 1), (5, 4, 1);)",
     {{"1", "99.000"}, {"2", "99.000"}, {"3", "100.000"}, {"4", "99.000"}},
     '.',
     ':',
     kModoMySql},

    // Inventory code 50 entered twice (a table without a key): dated 05-10 at 19:30 and 05-11 at
    // 08:00, counting 1000. One order of 1 on 05-11 at 12:00, after either: 999. (The greatest
    // date of one row with the greatest time of the other would leave it out: 1000.)
    {"InventoryCodeEnteredTwice",
     R"(ALTER TABLE cadInventGrade DROP PRIMARY KEY;
        INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (50, 'Inventario', '2024-05-10', '19:30:00'),
                                          (50, 'Inventario', '2024-05-11', '08:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (50, 1, 1000);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-05-11', '12:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 1);)",
     {{"1", "999.000"}}},

    // Item columns of text holding '05', ' 5' and '5.0': the statement engine compares them with
    // the item's id as numbers. Counted 600, an entry of 50, an order of 6: 644.
    {"TextItemColumns",
     R"(ALTER TABLE cadInvetGradeItens MODIFY codgrade VARCHAR(10) NOT NULL;
        ALTER TABLE nfentradasitensgrade MODIFY idGrade VARCHAR(10) NOT NULL;
        ALTER TABLE pedidoitensgrade MODIFY idGrade VARCHAR(10) NOT NULL;
        INSERT INTO produtograde VALUES (5, 1, 'M', 'azul', 32);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, '05', 600);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, ' 5', 50);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, '5.0', 6);)",
     {{"5", "644.000"}},
     '.',
     ':',
     nullptr,
     true},

    // Ids of an unsigned 64-bit column at and above 2^63: item 9223372036854775808 counted 10
    // with an entry of 5 (15); item 18446744073709551615 with an order of 2 (-2); item 7 nothing.
    {"UnsignedBigIntIds",
     R"(ALTER TABLE produtograde MODIFY id BIGINT UNSIGNED NOT NULL;
        ALTER TABLE cadInvetGradeItens MODIFY codgrade BIGINT UNSIGNED NOT NULL;
        ALTER TABLE nfentradasitensgrade MODIFY idGrade BIGINT UNSIGNED NOT NULL;
        ALTER TABLE pedidoitensgrade MODIFY idGrade BIGINT UNSIGNED NOT NULL;
        INSERT INTO produtograde VALUES (9223372036854775808, 1, 'M', 'azul', 1),
                                        (18446744073709551615, 1, 'M', 'azul', 1),
                                        (7, 1, 'M', 'azul', 1);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 9223372036854775808, 10);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 9223372036854775808, 5);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
            VALUES (1, 18446744073709551615, 2);)",
     {{"7", "0.000"}, {"9223372036854775808", "15.000"}, {"18446744073709551615", "-2.000"}}},

    // Whole-number quantities of every width, TINYINT(1) and BOOL among them: counted 1 (BOOL),
    // an entry of 100 (TINYINT(1)), an exchange of 3 (SMALLINT), a cancelled order of 1
    // (TINYINT(1)), an order of 2 (BIGINT): 103.
    {"WholeNumberQuantities",
     R"(ALTER TABLE cadInvetGradeItens MODIFY qt BOOL NULL;
        ALTER TABLE nfentradasitensgrade MODIFY qt TINYINT(1) NULL;
        ALTER TABLE trocagrade MODIFY qtde SMALLINT NULL;
        ALTER TABLE PedidoCanc MODIFY qtde TINYINT(1) NULL;
        ALTER TABLE pedidoitensgrade MODIFY qt BIGINT NULL;
        INSERT INTO produtograde VALUES (1, 1, 'M', 'azul', 0);
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 1, TRUE);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 100);
        INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
            VALUES (1, 1, 3, '2024-03-11', '10:00:00');
        INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora)
            VALUES (1, 1, 1, '2024-03-11', '11:00:00');
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 2);)",
     {{"1", "103.000"}}},
};

class StockAfterRun : public ::testing::TestWithParam<StockCase> {};

struct Caminho {
  const char* nome;
  const char* opcoes;
  LeituraConjunto leitura;
};
const Caminho kCaminhos[] = {
    {"statements", "", LeituraConjunto::Varredura},
    {"set by sweep", "engine=set\n", LeituraConjunto::Varredura},
    {"set by batches", "engine=set\n", LeituraConjunto::PorLote},
};

TEST_P(StockAfterRun, MatchesTheMovementsOnEveryPath) {
  const StockCase& c = GetParam();
  for (const Caminho& caminho : kCaminhos) {
    if (c.soComandos && caminho.opcoes[0] != '\0') continue;
    SCOPED_TRACE(caminho.nome);
    Loja loja(c.fixture, c.decimalSeparator,
              std::string(caminho.opcoes) +
                  (c.modo ? std::string("init-command=SET SESSION sql_mode='") + c.modo + "'\n"
                          : std::string()));
    store::RegionalSettings settings = loja.connection.Regional();
    settings.timeSeparator = c.timeSeparator;
    loja.connection.SetRegionalSettings(settings);
    loja.recalculo.leituraConjunto = caminho.leitura;
    loja.recalculo.Iniciar();
    EXPECT_EQ(loja.Estoques(), c.stock);
    if (c.soComandos) continue;
    std::vector<std::string> diferencas;
    MotorConjunto(loja.connection, loja.view).Confere([&](const Diferenca& d) {
      diferencas.push_back(d.id + " " + d.atual + " " + d.novo);
    });
    EXPECT_EQ(diferencas, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Recalc, StockAfterRun, ::testing::ValuesIn(kStockCases), CaseName());

// Figures the stock column cannot hold, or the server refuses (a trigger, a constraint), are never
// clipped, nor written in part. The set engine writes every other item and then names each such
// item with its figure (and the server's message); the statement engine stops at the first item
// whose statements the column or the server refuses (an intermediate figure may be beyond it
// too), with that item as it was where the tables take transactions; the check lists a figure the
// column cannot hold as not fitting.
using Stock = std::vector<std::vector<std::string>>;

struct OutOfRangeCase {
  const char* name;
  const char* fixture;
  Stock conjunto;  // after a set run
  const char* erroConjunto;
  Stock comandos;  // after a statement run
  const char* erroComandos;
  std::vector<std::string> conferencia;  // before any run: id, stored, figure, fits
};

const OutOfRangeCase kOutOfRangeCases[] = {
    // DECIMAL(12,3), every stock 7: item 1 counted 999999999.999 with an entry of 1
    // (1000000000.999: beyond); item 2 the same and an order of 1 (999999999.999 fits, but not
    // the statement engine's intermediate figure); item 3 an entry of 5.
    {"BeyondTheDigits",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 7 FROM seq_1_to_3;
        INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
        INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
            VALUES (1, 1, 999999999.999), (1, 2, 999999999.999);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 1), (1, 2, 1), (1, 3, 5);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, 1);)",
     {{"1", "7.000"}, {"2", "999999999.999"}, {"3", "5.000"}},
     "O estoque calculado da grade 1 (1000000000.999) não cabe na coluna produtograde.qtestoque "
     "(decimal(12,3)) e não foi gravado; as demais grades foram recalculadas",
     {{"1", "7.000"}, {"2", "7.000"}, {"3", "7.000"}},
     "O recálculo parou na grade 1: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". Nenhum estoque foi alterado: ela era a primeira grade; corrigido isso, o "
     "próximo recálculo termina o trabalho (Out of range value "
     "for column 'qtestoque' at row 1).",
     {"1 7.000 1000000000.999 não cabe", "2 7.000 999999999.999 cabe", "3 7.000 5.000 cabe"}},
    // DECIMAL(12,3) UNSIGNED: item 1 an order of 3 and nothing else (-3); item 2 an entry of 5,
    // item 3 an order of 1 (-1).
    {"NegativeInAnUnsignedDecimal",
     R"(ALTER TABLE produtograde MODIFY qtestoque DECIMAL(12,3) UNSIGNED NOT NULL;
        INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 7 FROM seq_1_to_3;
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 2, 5);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 3), (1, 3, 1);)",
     {{"1", "7.000"}, {"2", "5.000"}, {"3", "7.000"}},
     "O estoque calculado de 2 grades não cabe na coluna produtograde.qtestoque "
     "(decimal(12,3) unsigned) e não foi gravado (grade 1: -3.000; grade 3: -1.000); as demais "
     "grades foram recalculadas",
     {{"1", "7.000"}, {"2", "7.000"}, {"3", "7.000"}},
     "O recálculo parou na grade 1: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". Nenhum estoque foi alterado: ela era a primeira grade; corrigido isso, o "
     "próximo recálculo termina o trabalho (Out of range value "
     "for column 'qtestoque' at row 1).",
     {"1 7.000 -3.000 não cabe", "2 7.000 5.000 cabe", "3 7.000 -1.000 não cabe"}},
    // INT UNSIGNED: item 1 an order of 3 (-3), item 2 an entry of 5.
    {"NegativeInAnUnsignedInteger",
     R"(ALTER TABLE produtograde MODIFY qtestoque INT UNSIGNED NOT NULL;
        INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 7 FROM seq_1_to_2;
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 2, 5);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 1, 3);)",
     {{"1", "7"}, {"2", "5"}},
     "O estoque calculado da grade 1 (-3) não cabe na coluna produtograde.qtestoque "
     "(int(10) unsigned) e não foi gravado; as demais grades foram recalculadas",
     {{"1", "7"}, {"2", "7"}},
     "O recálculo parou na grade 1: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". Nenhum estoque foi alterado: ela era a primeira grade; corrigido isso, o "
     "próximo recálculo termina o trabalho (BIGINT UNSIGNED value "
     "is out of range in {qualquer}).",
     {"1 7 -3 não cabe", "2 7 5 cabe"}},
    // A store whose stock may not fall below zero, kept so by a trigger: item 1 an entry of 5,
    // item 2 an order of 3 (-3), item 3 an entry of 2 and an order of 3 (-1).
    {"RefusedByATrigger",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 7 FROM seq_1_to_3;
        CREATE TRIGGER estoque_positivo BEFORE UPDATE ON produtograde FOR EACH ROW
            IF NEW.qtestoque < 0 THEN
              SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Estoque negativo';
            END IF;
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (1, 3, 2);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, 3), (1, 3, 3);)",
     {{"1", "5.000"}, {"2", "7.000"}, {"3", "7.000"}},
     "O servidor recusou o estoque calculado de 2 grades (grade 2: -3.000, Estoque negativo; "
     "grade 3: -1.000, Estoque negativo); as demais grades foram recalculadas",
     {{"1", "5.000"}, {"2", "7.000"}, {"3", "7.000"}},
     "O recálculo parou na grade 2: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". As grades antes dela estão salvas com o novo estoque e as demais ficaram "
     "como estavam; corrigido isso, o próximo recálculo termina o trabalho (Estoque negativo).",
     {"1 7.000 5.000 cabe", "2 7.000 -3.000 cabe", "3 7.000 -1.000 cabe"}},
    // The same kept by a CHECK constraint.
    {"RefusedByAConstraint",
     R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 7 FROM seq_1_to_3;
        ALTER TABLE produtograde ADD CONSTRAINT estoque_positivo CHECK (qtestoque >= 0);
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, 3);)",
     {{"1", "5.000"}, {"2", "7.000"}, {"3", "0.000"}},
     "O servidor recusou o estoque calculado da grade 2 (-3.000): CONSTRAINT `estoque_positivo` "
     "failed for `{banco}`.`produtograde`; as demais grades foram recalculadas",
     {{"1", "5.000"}, {"2", "7.000"}, {"3", "7.000"}},
     "O recálculo parou na grade 2: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". As grades antes dela estão salvas com o novo estoque e as demais ficaram "
     "como estavam; corrigido isso, o próximo recálculo termina o trabalho (CONSTRAINT "
     "`estoque_positivo` failed for `{banco}`.`produtograde`).",
     {"1 7.000 5.000 cabe", "2 7.000 -3.000 cabe", "3 7.000 0.000 cabe"}},
    // The trigger's store on a table that takes no transactions: the refused statement may have
    // written the rows before the refused one, and no row is left half way.
    {"RefusedByATriggerOnMyISAM",
     R"(ALTER TABLE produtograde ENGINE=MyISAM;
        INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 7 FROM seq_1_to_3;
        CREATE TRIGGER estoque_positivo BEFORE UPDATE ON produtograde FOR EACH ROW
            IF NEW.qtestoque < 0 THEN
              SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Estoque negativo';
            END IF;
        INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
        INSERT INTO nfentradasitens VALUES (1, 1);
        INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (1, 3, 2);
        INSERT INTO pedido VALUES (1, 'S', 'I', '2024-03-12', '10:00:00');
        INSERT INTO pedidoitens VALUES (1, 1);
        INSERT INTO pedidoitensgrade (coditem, idGrade, qt) VALUES (1, 2, 3);)",
     {{"1", "5.000"}, {"2", "7.000"}, {"3", "2.000"}},
     "O servidor recusou o estoque calculado da grade 2 (-3.000): Estoque negativo; as demais "
     "grades foram recalculadas",
     {{"1", "5.000"}, {"2", "0.000"}, {"3", "7.000"}},
     "O recálculo parou na grade 2: o servidor 127.0.0.1, porta {porta}, recusou um comando no "
     "banco \"{banco}\". As grades antes dela estão salvas com o novo estoque e as demais ficaram "
     "como estavam; corrigido isso, o próximo recálculo termina o trabalho (Estoque negativo).",
     {"1 7.000 5.000 cabe", "2 7.000 -3.000 cabe", "3 7.000 2.000 cabe"}},
};

class FigureOutOfRange : public ::testing::TestWithParam<OutOfRangeCase> {};

// {banco} in a message stands for the store's database.
std::string NoBanco(std::string texto, const Loja& loja) {
  for (auto p = texto.find("{banco}"); p != std::string::npos; p = texto.find("{banco}")) {
    texto.replace(p, 7, loja.db.Name());
  }
  return texto;
}

TEST_P(FigureOutOfRange, IsNeverClippedAndTheItemIsNamed) {
  const OutOfRangeCase& c = GetParam();
  {
    Loja loja(c.fixture);
    std::vector<std::string> linhas;
    MotorConjunto(loja.connection, loja.view).Confere([&](const Diferenca& d) {
      linhas.push_back(d.id + " " + d.atual + " " + d.novo + (d.cabe ? " cabe" : " não cabe"));
    });
    EXPECT_EQ(linhas, c.conferencia);
  }
  for (const LeituraConjunto leitura : {LeituraConjunto::Varredura, LeituraConjunto::PorLote}) {
    Loja loja(c.fixture, '.', "engine=set\n");
    loja.recalculo.leituraConjunto = leitura;
    try {
      loja.recalculo.Iniciar();
      ADD_FAILURE() << "the set run ended without an error";
    } catch (const store::StoreError& error) {
      EXPECT_EQ(error.what(), NoBanco(c.erroConjunto, loja));
    }
    EXPECT_EQ(loja.Estoques(), c.conjunto);
  }
  // Also where the server starts sessions in a mode that clips what a column cannot hold.
  for (const char* modo :
       {"engine=statements\n", "engine=statements\ninit-command=SET SESSION sql_mode=''\n"}) {
    SCOPED_TRACE(modo);
    Loja loja(c.fixture, '.', modo);
    try {
      loja.recalculo.Iniciar();
      ADD_FAILURE() << "the statement run ended without an error";
    } catch (const store::StoreError& error) {
      EXPECT_THAT(error.what(), ::testing::MatchesRegex(Padrao(c.erroComandos, loja)));
    }
    EXPECT_EQ(loja.Estoques(), c.comandos);
  }
}

INSTANTIATE_TEST_SUITE_P(Recalc, FigureOutOfRange, ::testing::ValuesIn(kOutOfRangeCases),
                         CaseName());

}  // namespace
}  // namespace tavrino::recalc::testing
